// @vitest-environment node
// Sharing's rules as tables: avatars, recipients, outcome toasts, inbox groups.
import { describe, expect, test } from "vitest";
import { checkRecipient, initialsFromEmail, mailtoHref, sendList, shareAgeBucket, shareOutcomeToasts, shareScopeText, type ShareAttempt } from "./share-text";

test.each([
  ["sales.team@x.com", "ST"],
  ["a-b_c@x.com", "AB"],
  ["info@x.com", "IN"],
  ["q@x.com", "Q"],
  ["..ada..@x.com", ".."],
  ["ada.@x.com", "AD"],
])("initialsFromEmail(%j) is %j", (address, initials) => expect(initialsFromEmail(address)).toBe(initials));

test.each([
  [true, true, "Summary + transcript"],
  [true, false, "Summary only"],
  [false, true, "Transcript only"],
])("scope %j/%j reads %j", (scope_summary, scope_transcript, text) => expect(shareScopeText({ scope_summary, scope_transcript })).toBe(text));

describe("recipients", () => {
  test.each([
    { typed: "  Ada@Example.COM ", chips: [], result: { address: "ada@example.com", error: null } },
    { typed: "ADA@example.com", chips: ["ada@example.com"], result: { address: "ada@example.com", error: "ada@example.com is already on the list." } },
    { typed: "bob@localhost", chips: [], result: { address: "bob@localhost", error: '"bob@localhost" doesn\'t look like an email address.' } },
    { typed: "bob@mail.eu.example", chips: [], result: { address: "bob@mail.eu.example", error: null } },
    { typed: "a b@x.io", chips: [], result: { address: "a b@x.io", error: '"a b@x.io" doesn\'t look like an email address.' } },
    { typed: "   ", chips: [], result: null },
  ])("$typed", ({ typed, chips, result }) => expect(checkRecipient(typed, chips)).toEqual(result));

  test.each([
    { typed: "", chips: ["a@x.io", "b@x.io"], list: ["a@x.io", "b@x.io"], error: null },
    { typed: " C@x.io", chips: ["a@x.io", "b@x.io"], list: ["a@x.io", "b@x.io", "c@x.io"], error: null },
    { typed: "a@x.io", chips: ["a@x.io"], list: ["a@x.io"], error: null },
    { typed: "nope@x", chips: ["a@x.io"], list: [], error: '"nope@x" doesn\'t look like an email address.' },
  ])("sending to $chips with $typed typed", ({ typed, chips, list, error }) => expect(sendList(typed, chips)).toEqual({ list, error }));
});

describe("the toasts after a send", () => {
  const ok = (address: string, emailSent: boolean, emailError: string | null = null): ShareAttempt => ({ address, ok: true, emailSent, emailError });
  const failed = (address: string, error: string): ShareAttempt => ({ address, ok: false, error });
  const NOT_CONFIGURED = "Email delivery isn't configured yet — recipients will see this in 'Shared with me' once they sign in.";

  test.each([
    {
      name: "one sent, one failed",
      attempts: [ok("a@x.io", true), failed("b@x.io", "Couldn't create share: Meeting not found")],
      toasts: [
        ["success", "Share sent", "An invite email is on its way."],
        ["error", "Share failed", "b@x.io: Couldn't create share: Meeting not found"],
      ],
    },
    {
      name: "three created, none e-mailed, no error",
      attempts: [ok("a@x.io", false), ok("b@x.io", false), ok("c@x.io", false)],
      toasts: [["success", "3 shares sent", NOT_CONFIGURED]],
    },
    {
      name: "two created, one e-mailed, one e-mail error",
      attempts: [ok("a@x.io", true), ok("b@x.io", false, "SMTP down")],
      toasts: [
        ["success", "2 shares sent", "1/2 got an email — the rest will see this in 'Shared with me' once they sign in."],
        ["warning", "Email delivery failed", "1 share created but the email didn't go through."],
      ],
    },
    {
      name: "two e-mail errors",
      attempts: [ok("a@x.io", false, "x"), ok("b@x.io", false, "y")],
      toasts: [
        ["success", "2 shares sent", NOT_CONFIGURED],
        ["warning", "Email delivery failed", "2 shares created but the emails didn't go through."],
      ],
    },
    { name: "all sent", attempts: [ok("a@x.io", true), ok("b@x.io", true)], toasts: [["success", "2 shares sent", "Invite emails are on their way."]] },
    { name: "every one failed", attempts: [failed("a@x.io", "e1"), failed("b@x.io", "e2")], toasts: [["error", "2 failed", "a@x.io: e1 · b@x.io: e2"]] },
  ])("$name", ({ attempts, toasts }) => {
    expect(shareOutcomeToasts(attempts).map((t) => [t.variant, t.title, t.description])).toEqual(toasts);
  });
});

describe("shareAgeBucket", () => {
  const now = new Date(2026, 3, 15, 9, 30);
  const on = (dayOffset: number, h = 12, m = 0) => new Date(2026, 3, 15 + dayOffset, h, m);
  test.each([
    { name: "00:05 today", at: on(0, 0, 5), bucket: "Today" },
    { name: "23:55 yesterday", at: on(-1, 23, 55), bucket: "Yesterday" },
    { name: "6 days ago", at: on(-6), bucket: "Earlier this week" },
    { name: "7 days ago", at: on(-7), bucket: "Earlier this month" },
    { name: "29 days ago", at: on(-29), bucket: "Earlier this month" },
    { name: "30 days ago", at: on(-30), bucket: "Older" },
    { name: "a later day than today", at: on(2), bucket: "Earlier this week" },
  ])("$name: $bucket", ({ at, bucket }) => expect(shareAgeBucket(at, now)).toBe(bucket));
});

test.each([
  ["ada@example.com", "mailto:ada%40example.com"],
  ["ada@example.com?cc=eve@evil.io", "mailto:ada%40example.com%3Fcc%3Deve%40evil.io"],
  ["ada@example.com,eve@evil.io", "mailto:ada%40example.com%2Ceve%40evil.io"],
  ["ada@example.com\r\nBcc: eve@evil.io", "mailto:ada%40example.com%0D%0ABcc%3A%20eve%40evil.io"],
])("Email back to %j goes to one address only", (address, href) => expect(mailtoHref(address)).toBe(href));
