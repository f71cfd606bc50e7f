// @vitest-environment node
import { describe, expect, test } from "vitest";
import { authErrorMessage } from "./auth-errors";

describe("authErrorMessage", () => {
  test.each([
    ["Invalid login credentials", "invalid_credentials", "The email or password you entered is incorrect."],
    ["invalid_grant", "invalid_credentials", "The email or password you entered is incorrect."],
    ["Email not confirmed", "email_not_confirmed", "Verify your email before signing in. Check your inbox for the link we sent."],
    ["error: EMAIL_NOT_CONFIRMED", "email_not_confirmed", "Verify your email before signing in. Check your inbox for the link we sent."],
    ["Email rate limit exceeded", "rate_limited", "Too many attempts. Wait a few minutes and try again."],
    ["over_email_send_rate_limit", "rate_limited", "Too many attempts. Wait a few minutes and try again."],
    ["User already registered", "user_already_registered", "An account with this email already exists. Try signing in instead."],
    [
      "A user with this email address has already been registered",
      "user_already_registered",
      "An account with this email already exists. Try signing in instead.",
    ],
    ["That email address is already in use", "user_already_registered", "An account with this email already exists. Try signing in instead."],
    ["Password should be at least 6 characters.", "weak_password", "Password must be at least 12 characters."],
    ["Password is too short", "weak_password", "Password must be at least 12 characters."],
    ["Unable to validate email address: invalid email", "invalid_email", "That email address doesn't look right."],
    ["The email address is invalid", "invalid_email", "That email address doesn't look right."],
    ["Signups not allowed for this instance", "signup_disabled", "New signups are temporarily disabled. Try again later."],
    ["Signup is disabled", "signup_disabled", "New signups are temporarily disabled. Try again later."],
    ["Failed to fetch", "network", "Couldn't reach Pendro. Check your internet connection."],
    ["NetworkError when attempting to fetch resource.", "network", "Couldn't reach Pendro. Check your internet connection."],
    ["Request timeout", "network", "Couldn't reach Pendro. Check your internet connection."],
    // Two rows match: the earlier one wins.
    ["Email not confirmed; rate limit reached", "email_not_confirmed", "Verify your email before signing in. Check your inbox for the link we sent."],
    ["Database error saving new user", "unknown", "Database error saving new user"],
    ["", "unknown", "Something went wrong. Try again."],
    [null, "unknown", "Something went wrong. Try again."],
    [undefined, "unknown", "Something went wrong. Try again."],
  ])("%j gives %s", (text, kind, message) => {
    expect(authErrorMessage(text)).toEqual({ kind, message });
  });

  test.each([
    [250, `${"x".repeat(200)}…`],
    [201, `${"x".repeat(200)}…`],
    [200, "x".repeat(200)],
  ])("an unrecognised text of %i characters is shown as %#", (length, shown) => {
    expect(authErrorMessage("x".repeat(length))).toEqual({ kind: "unknown", message: shown });
  });

  test("the unrecognised text keeps its case", () => {
    expect(authErrorMessage("Quota EXCEEDED for Project").message).toBe("Quota EXCEEDED for Project");
  });
});
