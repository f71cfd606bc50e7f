// @vitest-environment node
// The fake backend's second factors, sessions and account routes, through the
// real client: what the account pages rely on and what they must be refused.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "./fake-backend";
import { PUBLIC_KEY, ageTexts, totpCode } from "../../tools/fake-backend";

const { backend, url } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");

const PASSWORD = "password-long";

async function as(email: string, password = PASSWORD) {
  await supabase.auth.signOut();
  const { error } = await supabase.auth.signInWithPassword({ email, password });
  expect(error).toBeNull();
}

async function claims(): Promise<{ aal: string; session_id: string; amr: { method: string }[] }> {
  const { data } = await supabase.auth.getSession();
  return JSON.parse(atob(data.session!.access_token.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/")));
}

/** Enrols and verifies a TOTP factor for the signed-in user; answers its secret. */
async function addTotp(name = "Authenticator app"): Promise<{ id: string; secret: string }> {
  const { data, error } = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: name });
  expect(error).toBeNull();
  const secret = data!.totp.secret;
  const verified = await supabase.auth.mfa.challengeAndVerify({ factorId: data!.id, code: await totpCode(secret, Date.now()) });
  expect(verified.error).toBeNull();
  return { id: data!.id, secret };
}

async function sms(name: "send-sms-otp" | "verify-sms-otp", body: object): Promise<{ status: number; body: unknown }> {
  const { data } = await supabase.auth.getSession();
  const response = await fetch(`${url}/functions/v1/${name}`, {
    method: "POST",
    headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${data.session!.access_token}`, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

beforeEach(async () => {
  await supabase.auth.signOut();
  backend.clearFaults();
});

describe("TOTP codes", () => {
  // RFC 6238, appendix B: the SHA-1 key "12345678901234567890" in base32.
  const rfcKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  test.each([
    [59, "94287082"],
    [1111111109, "07081804"],
    [1234567890, "89005924"],
    [20000000000, "65353130"],
  ])("at %i s the 8-digit code is %s", async (seconds, code) => {
    expect(await totpCode(rfcKey, seconds * 1000, 8)).toBe(code);
  });
});

describe("authenticator factors and assurance per session", () => {
  test("enrolment, a wrong and a right code; the same session is raised to aal2 and keeps it through a refresh", async () => {
    backend.addUser("tia@example.com", PASSWORD);
    await as("tia@example.com");
    const { data: enrolled } = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Authenticator app" });
    expect(enrolled!.totp.qr_code).toMatch(/^data:image\/svg\+xml;utf-8,<svg [^]*#/);
    expect(enrolled!.totp.uri).toContain(`secret=${enrolled!.totp.secret}`);
    // The same name again conflicts, as on the hosted server.
    expect((await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Authenticator app" })).error?.message).toMatch(/already exists/);

    const before = await claims();
    const wrong = await supabase.auth.mfa.challengeAndVerify({
      factorId: enrolled!.id,
      code: "000000" === (await totpCode(enrolled!.totp.secret, Date.now())) ? "111111" : "000000",
    });
    expect(wrong.error?.message).toBe("Invalid TOTP code entered");
    await supabase.auth.mfa.challengeAndVerify({ factorId: enrolled!.id, code: await totpCode(enrolled!.totp.secret, Date.now()) });
    const after = await claims();
    expect(after).toMatchObject({ aal: "aal2", session_id: before.session_id });
    expect(after.amr.map((a) => a.method)).toEqual(["totp", "password"]);

    await supabase.auth.refreshSession();
    expect(await claims()).toMatchObject({ aal: "aal2", session_id: before.session_id });
    const { data: factors } = await supabase.auth.mfa.listFactors();
    expect(factors!.totp.map((f) => f.status)).toEqual(["verified"]);
  });

  test("a new sign-in with a verified factor is aal1 and may neither enrol nor unenrol until it passes", async () => {
    const ivo = backend.addUser("ivo@example.com", PASSWORD);
    await as("ivo@example.com");
    const { id, secret } = await addTotp();
    await as("ivo@example.com");
    expect((await claims()).aal).toBe("aal1");
    const { data: level } = await supabase.auth.mfa.getAuthenticatorAssuranceLevel();
    expect(level).toMatchObject({ currentLevel: "aal1", nextLevel: "aal2" });

    expect((await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Second" })).error?.message).toBe("AAL2 required to enroll a new factor");
    expect((await supabase.auth.mfa.unenroll({ factorId: id })).error?.message).toBe("AAL2 required to unenroll a verified factor");
    expect(ivo.factors).toHaveLength(1);

    await supabase.auth.mfa.challengeAndVerify({ factorId: id, code: await totpCode(secret, Date.now()) });
    expect((await supabase.auth.mfa.unenroll({ factorId: id })).error).toBeNull();
    expect(ivo.factors).toHaveLength(0);
  });

  test("the ready-user shortcut signs in at aal2", async () => {
    const rae = backend.addUser("rae@example.com", PASSWORD);
    rae.signsInAtAal2 = true;
    await as("rae@example.com");
    expect((await claims()).aal).toBe("aal2");
  });
});

describe("SMS functions and the second-factor tables", () => {
  const verifiedSessions = () => backend.rows("mfa_verified_sessions");

  test("set-up texts the given number; the right code lists the session and stores the number", async () => {
    const sam = backend.addUser("sam@example.com", PASSWORD);
    await as("sam@example.com");
    expect(await sms("send-sms-otp", { phone: "12345" })).toEqual({ status: 400, body: { error: "That doesn't look like a mobile number." } });
    expect(await sms("send-sms-otp", { phone: "+15551234567" })).toEqual({ status: 200, body: { success: true } });
    const text = backend.texts.at(-1)!;
    expect(text).toMatchObject({ userId: sam.id, phone: "+15551234567", body: `Your Pendro code is ${text.code}` });
    const wrong = text.code === "000000" ? "111111" : "000000";
    expect(await sms("verify-sms-otp", { code: wrong, phone: "+15551234567" })).toEqual({ status: 400, body: { error: "That code didn't match." } });
    expect(await sms("verify-sms-otp", { code: text.code, phone: "+15551234567" })).toEqual({ status: 200, body: { success: true } });
    expect(verifiedSessions().filter((r) => r.user_id === sam.id)).toEqual([expect.objectContaining({ session_id: (await claims()).session_id })]);
    expect(backend.rows("mfa_phone_factors").filter((r) => r.user_id === sam.id)).toEqual([expect.objectContaining({ phone: "+15551234567" })]);
    // A code is good once.
    expect((await sms("verify-sms-otp", { code: text.code, phone: "+15551234567" })).status).toBe(400);
  });

  test("a session that hasn't passed may text the stored number but not change it, nor write the tables", async () => {
    const pia = backend.addUser("pia@example.com", PASSWORD);
    const other = backend.addUser("other@example.com", PASSWORD);
    backend.insertRows("mfa_phone_factors", [
      { user_id: pia.id, phone: "+447700900123" },
      { user_id: other.id, phone: "+15550000000" },
    ]);
    backend.insertRows("mfa_verified_sessions", [{ user_id: other.id, session_id: "other-session" }]);
    await as("pia@example.com");
    const { session_id } = await claims();

    expect(await sms("send-sms-otp", { phone: "+15551112222" })).toEqual({
      status: 403,
      body: { error: "Verify your current method before changing your number." },
    });
    expect(await sms("verify-sms-otp", { code: "123456", phone: "+15551112222" })).toMatchObject({ status: 403 });
    // The auth server counts only its own factors, so it lets the enrolment start; the verification hook refuses to finish it.
    const sneaky = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Sneaky" });
    expect(sneaky.error).toBeNull();
    const finished = await supabase.auth.mfa.challengeAndVerify({ factorId: sneaky.data!.id, code: await totpCode(sneaky.data!.totp.secret, Date.now()) });
    expect(finished.error?.message).toBe("Pass the text-message check before adding another method.");
    expect((await claims()).aal).toBe("aal1");
    expect(pia.factors.map((f) => f.status)).toEqual(["unverified"]);

    // Another user's rows never come back.
    expect((await supabase.from("mfa_phone_factors").select("user_id, phone")).data).toEqual([{ user_id: pia.id, phone: "+447700900123" }]);
    expect((await supabase.from("mfa_verified_sessions").select("session_id")).data).toEqual([]);

    const insert = await supabase.from("mfa_verified_sessions").insert({ user_id: pia.id, session_id });
    expect(insert.error?.code).toBe("42501");
    expect((await supabase.from("mfa_phone_factors").upsert({ user_id: pia.id, phone: "+15551112222" })).error?.code).toBe("42501");
    await supabase.from("mfa_phone_factors").update({ phone: "+15551112222" }).eq("user_id", pia.id);
    const removed = await supabase.from("mfa_phone_factors").delete().eq("user_id", pia.id).select();
    expect(removed.data).toEqual([]);
    expect(backend.rows("mfa_phone_factors").find((r) => r.user_id === pia.id)?.phone).toBe("+447700900123");
    expect(verifiedSessions().some((r) => r.session_id === session_id)).toBe(false);

    // Texted to the stored number; once passed, the row may go and the app may be added.
    expect(await sms("send-sms-otp", {})).toEqual({ status: 200, body: { success: true } });
    expect(backend.texts.at(-1)?.phone).toBe("+447700900123");
    expect((await sms("verify-sms-otp", { code: backend.texts.at(-1)!.code })).status).toBe(200);
    expect((await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "App" })).error).toBeNull();
    expect((await supabase.from("mfa_phone_factors").delete().eq("user_id", pia.id).select("user_id")).data).toEqual([{ user_id: pia.id }]);
  });

  test("without a stored number nothing is texted", async () => {
    backend.addUser("nia@example.com", PASSWORD);
    await as("nia@example.com");
    const texts = backend.texts.length;
    expect(await sms("send-sms-otp", {})).toEqual({ status: 400, body: { error: "No phone number is set up for this account." } });
    expect(backend.texts).toHaveLength(texts);
  });
});

describe("account routes", () => {
  test("a password change takes effect", async () => {
    backend.addUser("pat@example.com", PASSWORD);
    await as("pat@example.com");
    expect((await supabase.auth.updateUser({ password: "a new long password" })).error).toBeNull();
    expect((await supabase.auth.signInWithPassword({ email: "pat@example.com", password: PASSWORD })).error?.message).toBe("Invalid login credentials");
    expect((await supabase.auth.signInWithPassword({ email: "pat@example.com", password: "a new long password" })).error).toBeNull();
  });

  test("a reset for an unknown address answers alike and sends nothing", async () => {
    const mails = backend.mails.length;
    expect((await supabase.auth.resetPasswordForEmail("nobody@example.com")).error).toBeNull();
    expect(backend.mails).toHaveLength(mails);
  });

  test("with confirmation on, a sign-up has no session and can't sign in until confirmed", async () => {
    backend.signupNeedsConfirmation = true;
    try {
      const { data } = await supabase.auth.signUp({ email: "cy@example.com", password: PASSWORD });
      expect({ session: data.session, email: data.user?.email }).toEqual({ session: null, email: "cy@example.com" });
      expect(backend.mails.at(-1)).toMatchObject({ kind: "signup", email: "cy@example.com" });
      expect((await supabase.auth.signInWithPassword({ email: "cy@example.com", password: PASSWORD })).error?.message).toBe("Email not confirmed");
    } finally {
      backend.signupNeedsConfirmation = false;
    }
  });

  test.each([
    ["an account set", "oauth@example.com", /^http:\/\/app\.example\/back\?x=1&code=[\w-]+$/],
    ["no account", null, /^http:\/\/app\.example\/back\?x=1&error_description=/],
  ])("the stand-in provider, %s, returns to redirect_to", async (_, account, location) => {
    backend.oauthAccount = account;
    // A page navigation: no key header.
    const response = await fetch(`${url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent("http://app.example/back?x=1")}`, {
      redirect: "manual",
    });
    expect(response.status).toBe(302);
    expect(response.headers.get("location")).toMatch(location);
    backend.oauthAccount = null;
  });
});

describe("the limits of the SMS functions", () => {
  async function withNumber(email: string) {
    const user = backend.addUser(email, PASSWORD);
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550104040" }]);
    await as(email);
    return user;
  }

  test("five wrong tries void the code: the sixth try fails even with the right code", async () => {
    const user = await withNumber("guess@example.com");
    expect((await sms("send-sms-otp", {})).status).toBe(200);
    const code = backend.texts.at(-1)!.code;
    const wrong = code === "000000" ? "111111" : "000000";
    const answers = [];
    for (let i = 0; i < 5; i++) answers.push((await sms("verify-sms-otp", { code: wrong })).body);
    expect(answers.at(-1)).toEqual({ error: "Too many wrong tries. Send a new code." });
    expect(answers.slice(0, 4)).toEqual(Array(4).fill({ error: "That code didn't match." }));
    expect(await sms("verify-sms-otp", { code })).toEqual({ status: 400, body: { error: "That code has expired. Send a new one." } });
    expect(backend.rows("mfa_verified_sessions").filter((r) => r.user_id === user.id)).toEqual([]);
  });

  test("one send a minute and five an hour; the refusal says why", async () => {
    const user = await withNumber("spam@example.com");
    const sent = () => backend.texts.filter((t) => t.userId === user.id).length;
    expect((await sms("send-sms-otp", {})).status).toBe(200);
    expect(await sms("send-sms-otp", {})).toEqual({ status: 429, body: { error: "Wait a minute before asking for another code." } });
    for (let i = 0; i < 4; i++) {
      ageTexts(backend, 61_000);
      expect((await sms("send-sms-otp", {})).status).toBe(200);
    }
    ageTexts(backend, 61_000);
    expect(await sms("send-sms-otp", {})).toEqual({ status: 429, body: { error: "Too many codes sent. Try again in an hour." } });
    expect(sent()).toBe(5);
    ageTexts(backend, 60 * 60_000);
    expect((await sms("send-sms-otp", {})).status).toBe(200);
  });

  test("a code counts only for the session that asked for it", async () => {
    const user = await withNumber("bound@example.com");
    expect((await sms("send-sms-otp", {})).status).toBe(200);
    const code = backend.texts.at(-1)!.code;
    // A second sign-in of the same password (another device) tries the code.
    await as("bound@example.com");
    expect(await sms("verify-sms-otp", { code })).toEqual({ status: 400, body: { error: "That code has expired. Send a new one." } });
    expect(backend.rows("mfa_verified_sessions").filter((r) => r.user_id === user.id)).toEqual([]);
  });
});

describe("password changes and sign-out scopes", () => {
  test("an authenticator user changes the password only at aal2", async () => {
    backend.addUser("pw@example.com", PASSWORD);
    await as("pw@example.com");
    const { id, secret } = await addTotp();
    await as("pw@example.com");
    expect((await supabase.auth.updateUser({ password: "another long one" })).error?.message).toBe(
      "AAL2 session is required to update email or password when MFA is enabled.",
    );
    await supabase.auth.mfa.challengeAndVerify({ factorId: id, code: await totpCode(secret, Date.now()) });
    expect((await supabase.auth.updateUser({ password: "another long one" })).error).toBeNull();
  });

  test.each([
    ["global", [false, false]],
    ["local", [false, true]],
    ["others", [true, false]],
  ] as const)("a %s sign-out ends %j (this session, the other device's)", async (scope, alive) => {
    backend.addUser(`scope-${scope}@example.com`, PASSWORD);
    const signInOther = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
      body: JSON.stringify({ email: `scope-${scope}@example.com`, password: PASSWORD }),
    });
    const other = (await signInOther.json()) as { refresh_token: string };
    await as(`scope-${scope}@example.com`);
    const mine = (await supabase.auth.getSession()).data.session!;
    expect((await supabase.auth.admin.signOut(mine.access_token, scope)).error).toBeNull();
    const refreshes = async (token: string) =>
      (
        await fetch(`${url}/auth/v1/token?grant_type=refresh_token`, {
          method: "POST",
          headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
          body: JSON.stringify({ refresh_token: token }),
        })
      ).status === 200;
    expect([await refreshes(mine.refresh_token), await refreshes(other.refresh_token)]).toEqual(alive);
  });
});
