// @vitest-environment node
// The second-factor service against the fake backend over real sockets.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AuthError, type Session } from "@supabase/supabase-js";
import { installFakeBackend } from "../testing/fake-backend";
import { totpCode } from "../../tools/fake-backend";
import { json } from "../../tools/fake-backend/http";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const mfa = await import("./mfa");

const PASSWORD = "password-long";
let users = 0;

/** A new user, signed in; `setup` shapes them first. */
async function signedIn(setup: (user: ReturnType<typeof backend.addUser>) => void = () => undefined) {
  const user = backend.addUser(`user${++users}@example.com`, PASSWORD);
  setup(user);
  await supabase.auth.signOut();
  expect((await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD })).error).toBeNull();
  return user;
}

async function sessionId(): Promise<string> {
  const id = await mfa.getSessionIdClaim();
  expect(id).not.toBeNull();
  return id!;
}

const other = (code: string) => (code === "000000" ? "111111" : "000000");

/** Signs the current user up for TOTP and passes it; answers the factor and its secret. */
async function passTotp() {
  const enrolled = await mfa.enrollTotpFactor("Authenticator app");
  if (!enrolled.ok) throw new Error(enrolled.error);
  expect(await mfa.challengeAndVerifyMfa(enrolled.data.factorId, await totpCode(enrolled.data.secret, Date.now()))).toEqual({ ok: true, data: true });
  return enrolled.data;
}

beforeEach(() => backend.clearFaults());
afterEach(() => {
  vi.restoreAllMocks();
  backend.functions.delete("test-only");
});

describe("authenticator factors", () => {
  test("listing never shows an unverified factor, not even in all", async () => {
    await signedIn((u) => {
      u.factors = [
        { id: "v1", factor_type: "totp", status: "verified", friendly_name: "App" },
        { id: "u1", factor_type: "totp", status: "unverified", friendly_name: "Half done" },
        { id: "p1", factor_type: "phone", status: "unverified", friendly_name: "Phone" },
      ];
    });
    const listed = await mfa.listMfaFactors();
    expect(listed.ok && { totp: listed.data.totp.map((f) => f.id), phone: listed.data.phone, all: listed.data.all.map((f) => f.id) }).toEqual({
      totp: ["v1"],
      phone: [],
      all: ["v1"],
    });
  });

  test("a failed listing answers the backend's message", async () => {
    await signedIn();
    backend.injectFault({ path: "/auth/v1/user", status: 422, body: { msg: "auth is down" } });
    expect(await mfa.listMfaFactors()).toEqual({ ok: false, error: "auth is down" });
  });

  test("enrolment, a wrong code, the right one; each attempt opens a new challenge", async () => {
    await signedIn();
    const enrolled = await mfa.enrollTotpFactor("Authenticator app");
    if (!enrolled.ok) throw new Error(enrolled.error);
    expect(enrolled.data).toMatchObject({
      factorId: expect.any(String),
      qrCode: expect.stringContaining("<svg"),
      uri: expect.stringContaining(enrolled.data.secret),
    });
    const code = await totpCode(enrolled.data.secret, Date.now());
    const challenges = () => backend.requests.filter((r) => r.path.endsWith("/challenge")).length;
    const before = challenges();
    expect(await mfa.challengeAndVerifyMfa(enrolled.data.factorId, other(code))).toEqual({ ok: false, error: "Invalid TOTP code entered" });
    expect(await mfa.challengeAndVerifyMfa(enrolled.data.factorId, code)).toEqual({ ok: true, data: true });
    expect(challenges() - before).toBe(2);
  });

  test("a failed challenge is the result, with no verification", async () => {
    await signedIn();
    const verifies = () => backend.requests.filter((r) => r.path.endsWith("/verify")).length;
    const before = verifies();
    expect(await mfa.challengeAndVerifyMfa("no-such-factor", "123456")).toEqual({ ok: false, error: "Factor not found" });
    expect(verifies()).toBe(before);
  });

  test("unenrolling a verified factor needs a passed session", async () => {
    const user = await signedIn();
    const { factorId } = await passTotp();
    await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
    expect(await mfa.unenrollMfaFactor(factorId)).toEqual({ ok: false, error: "AAL2 required to unenroll a verified factor" });
  });

  test("clearing unverified TOTP factors leaves verified ones and other types, and ignores failures", async () => {
    const user = await signedIn((u) => {
      u.factors = [
        { id: "v1", factor_type: "totp", status: "verified" },
        { id: "u1", factor_type: "totp", status: "unverified" },
        { id: "u2", factor_type: "totp", status: "unverified" },
        { id: "p1", factor_type: "phone", status: "unverified" },
      ];
    });
    await mfa.clearUnverifiedFactors("totp");
    expect(user.factors.map((f) => f.id)).toEqual(["v1", "p1"]);

    user.factors.push({ id: "u3", factor_type: "totp", status: "unverified" });
    backend.injectFault({ method: "DELETE", path: "/auth/v1/factors", status: 500, body: { msg: "no" } });
    await expect(mfa.clearUnverifiedFactors("totp")).resolves.toBeUndefined();
    backend.injectFault({ path: "/auth/v1/user", status: 500, body: { msg: "no" } });
    await expect(mfa.clearUnverifiedFactors("totp")).resolves.toBeUndefined();
  });
});

describe("SMS codes", () => {
  const answer = (response: () => Response | never) => {
    backend.functions.set("send-sms-otp", () => response());
    backend.functions.set("verify-sms-otp", () => response());
  };
  afterEach(async () => {
    const fresh = await import("../../tools/fake-backend/fixtures");
    backend.functions.set("send-sms-otp", fresh.FUNCTIONS["send-sms-otp"]!);
    backend.functions.set("verify-sms-otp", fresh.FUNCTIONS["verify-sms-otp"]!);
  });

  test.each<[string, () => Response, string | true, string | true]>([
    ["success", () => json(200, { success: true }), true, true],
    ["200 without success", () => json(200, { ok: true }), "Couldn't send the code.", "That code didn't match. Try again."],
    ["400 with a text error", () => json(400, { error: "That number can't get texts." }), "That number can't get texts.", "That number can't get texts."],
    ["400 with an error object", () => json(400, { error: { code: "x", message: "Provider refused" } }), "Provider refused", "Provider refused"],
    [
      "500 with no JSON",
      () => new Response("oops", { status: 500 }),
      "Edge Function returned a non-2xx status code",
      "Edge Function returned a non-2xx status code",
    ],
  ])("%s", async (_, response, sent, checked) => {
    await signedIn();
    answer(response);
    const result = (value: string | true) => (value === true ? { ok: true, data: true } : { ok: false, error: value });
    expect(await mfa.sendSmsOtp("+15551234567")).toEqual(result(sent));
    expect(await mfa.verifySmsOtp("123456")).toEqual(result(checked));
  });

  test("the number goes in the body only when given", async () => {
    await signedIn();
    answer(() => json(200, { success: true }));
    await mfa.sendSmsOtp();
    await mfa.sendSmsOtp("+15551234567");
    await mfa.verifySmsOtp("123456");
    await mfa.verifySmsOtp("123456", "+15551234567");
    const bodies = (name: string) => backend.requestsTo(`/functions/v1/${name}`).map((r) => JSON.parse(r.body));
    expect(bodies("send-sms-otp").slice(-2)).toEqual([{}, { phone: "+15551234567" }]);
    expect(bodies("verify-sms-otp").slice(-2)).toEqual([{ code: "123456" }, { code: "123456", phone: "+15551234567" }]);
  });

  test.each<[string, unknown, string]>([
    ["a body with a text error", { context: new Response(JSON.stringify({ error: "Too many tries" })), message: "non-2xx" }, "Too many tries"],
    [
      "a body with an empty error",
      Object.assign(new Error("Edge Function returned a non-2xx status code"), { context: new Response('{"error":""}') }),
      "Edge Function returned a non-2xx status code",
    ],
    ["an unreadable body", Object.assign(new Error("the message"), { context: new Response("<html>") }), "the message"],
    ["an error without a response", new Error("Failed to send a request"), "Failed to send a request"],
    ["an error with no message", new Error(""), "the fallback"],
    ["not an error at all", "text", "the fallback"],
  ])("readSmsFunctionError: %s", async (_, failure, text) => {
    expect(await mfa.readSmsFunctionError(failure, "the fallback")).toBe(text);
  });
});

describe("the session and the SMS records", () => {
  const token = (payload: string) => `h.${payload}.s`;
  const encoded = (claims: object) => btoa(JSON.stringify(claims)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

  test.each([
    ["a session_id claim", token(encoded({ session_id: "s-listed" })), "s-listed", true],
    ["no session_id claim", token(encoded({ sub: "x" })), null, false],
    ["a payload that isn't JSON", token("bm90IGpzb24"), null, false],
    ["no payload at all", "garbage", null, false],
  ])("an access token with %s", async (_, accessToken, id, verified) => {
    const user = await signedIn();
    backend.insertRows("mfa_verified_sessions", [{ user_id: user.id, session_id: "s-listed" }]);
    // Only the two claim reads see the crafted token; the table read still goes out with the real one.
    const crafted = { data: { session: { access_token: accessToken } as Session }, error: null };
    vi.spyOn(supabase.auth, "getSession").mockResolvedValueOnce(crafted).mockResolvedValueOnce(crafted);
    expect(await mfa.getSessionIdClaim()).toBe(id);
    expect(await mfa.isSmsSessionVerified()).toBe(verified);
  });

  test("only this user's listing of this session counts; a failed read is no", async () => {
    const user = await signedIn();
    const someone = backend.addUser("someone@example.com", PASSWORD);
    const id = await sessionId();
    backend.insertRows("mfa_verified_sessions", [{ user_id: someone.id, session_id: id }]);
    expect(await mfa.isSmsSessionVerified()).toBe(false);
    backend.insertRows("mfa_verified_sessions", [{ user_id: user.id, session_id: id }]);
    expect(await mfa.isSmsSessionVerified()).toBe(true);
    backend.injectFault({ path: "/rest/v1/mfa_verified_sessions", status: 500, body: { message: "down" } });
    expect(await mfa.isSmsSessionVerified()).toBe(false);
  });

  test("the phone: none signed out, the user's own, none on a failed read", async () => {
    await supabase.auth.signOut();
    expect(await mfa.getSmsFactorPhone()).toBeNull();
    expect(await mfa.removeSmsFactor()).toEqual({ ok: false, error: "Not signed in." });
    const user = await signedIn();
    const someone = backend.addUser("someone-else@example.com", PASSWORD);
    backend.insertRows("mfa_phone_factors", [{ user_id: someone.id, phone: "+15550000001" }]);
    expect(await mfa.getSmsFactorPhone()).toBeNull();
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550000002" }]);
    expect(await mfa.getSmsFactorPhone()).toBe("+15550000002");
    backend.injectFault({ path: "/rest/v1/mfa_phone_factors", status: 500, body: { message: "down" } });
    expect(await mfa.getSmsFactorPhone()).toBeNull();
  });

  test("removing the number needs a passed session, and leaves that session verified", async () => {
    const user = await signedIn();
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550000003" }]);
    expect(await mfa.removeSmsFactor()).toEqual({ ok: false, error: "Couldn't remove that method." });
    expect(await mfa.getSmsFactorPhone()).toBe("+15550000003");

    expect(await mfa.sendSmsOtp()).toEqual({ ok: true, data: true });
    expect(await mfa.verifySmsOtp(backend.texts.at(-1)!.code)).toEqual({ ok: true, data: true });
    expect(await mfa.removeSmsFactor()).toEqual({ ok: true, data: true });
    expect(await mfa.getSmsFactorPhone()).toBeNull();
    expect(await mfa.isSmsSessionVerified()).toBe(true);

    backend.injectFault({ path: "/rest/v1/mfa_phone_factors", status: 500, body: { message: "phones are down" } });
    expect(await mfa.removeSmsFactor()).toEqual({ ok: false, error: "phones are down" });
  });
});

describe("getMfaStatus", () => {
  const none = { nativeVerified: false, nativeHasFactor: false, smsVerified: false, hasPhoneFactor: false };

  test.each<[string, (user: ReturnType<typeof backend.addUser>) => Promise<void>, typeof none]>([
    ["no factor", async () => undefined, none],
    [
      "a verified TOTP factor, a new sign-in",
      async (u) => {
        await passTotp();
        await supabase.auth.signInWithPassword({ email: u.email, password: PASSWORD });
      },
      { ...none, nativeHasFactor: true },
    ],
    ["a TOTP factor passed in this session", async () => void (await passTotp()), { ...none, nativeVerified: true, nativeHasFactor: true }],
    [
      "a phone, this session not listed",
      async (u) => void backend.insertRows("mfa_phone_factors", [{ user_id: u.id, phone: "+15550000004" }]),
      { ...none, hasPhoneFactor: true },
    ],
    [
      "a phone, this session passed by text",
      async (u) => {
        backend.insertRows("mfa_phone_factors", [{ user_id: u.id, phone: "+15550000005" }]);
        await mfa.sendSmsOtp();
        await mfa.verifySmsOtp(backend.texts.at(-1)!.code);
      },
      { ...none, smsVerified: true, hasPhoneFactor: true },
    ],
  ])("%s", async (_, arrange, expected) => {
    const user = await signedIn();
    await arrange(user);
    expect(await mfa.getMfaStatus()).toEqual(expected);
  });

  test("a failed SMS read leaves its field false", async () => {
    const user = await signedIn();
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550000006" }]);
    backend.injectFault({ path: "/rest/v1/mfa_phone_factors", status: 500, body: { message: "down" } });
    expect(await mfa.getMfaStatus()).toEqual(none);
  });

  test("an unreadable assurance level rejects, and so does no session", async () => {
    await signedIn();
    vi.spyOn(supabase.auth.mfa, "getAuthenticatorAssuranceLevel").mockResolvedValueOnce({ data: null, error: new AuthError("level unknown") });
    await expect(mfa.getMfaStatus()).rejects.toThrow("level unknown");
    await supabase.auth.signOut();
    await expect(mfa.getMfaStatus()).rejects.toThrow("Not signed in");
  });
});

describe("shown values", () => {
  test.each([
    ["+1 (555) 123-4567", "•••4567"],
    ["+44 7700 900123", "•••0123"],
    ["4567", "•••4567"],
    ["12-3", "your phone"],
    ["", "your phone"],
    [null, "your phone"],
    [undefined, "your phone"],
  ])("maskPhoneNumber(%j) is %s", (phone, shown) => expect(mfa.maskPhoneNumber(phone)).toBe(shown));

  const markup = '<svg xmlns="http://www.w3.org/2000/svg"><rect fill="#ffffff" width="1" height="1"/></svg>';
  test.each([
    ["the client's value: markup behind the prefix", `data:image/svg+xml;utf-8,${markup}`, `data:image/svg+xml;utf-8,${encodeURIComponent(markup)}`],
    ["bare markup", markup, `data:image/svg+xml;utf-8,${encodeURIComponent(markup)}`],
    ["an encoded SVG data URL", `data:image/svg+xml;utf-8,${encodeURIComponent(markup)}`, `data:image/svg+xml;utf-8,${encodeURIComponent(markup)}`],
    ["a base64 PNG", "data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="],
  ])("qrCodeDataUrl of %s", (_, value, source) => {
    const shown = mfa.qrCodeDataUrl(value);
    expect(shown).toBe(source);
    expect(shown).not.toContain("#");
  });

  test("qrCodeDataUrl keeps the whole of a real enrolment's image", async () => {
    await signedIn();
    const enrolled = await mfa.enrollTotpFactor("Authenticator app");
    if (!enrolled.ok) throw new Error(enrolled.error);
    expect(enrolled.data.qrCode).toContain("#");
    const source = mfa.qrCodeDataUrl(enrolled.data.qrCode);
    expect(new URL(source).hash).toBe("");
    expect(decodeURIComponent(source.slice("data:image/svg+xml;utf-8,".length))).toBe(enrolled.data.qrCode.slice("data:image/svg+xml;utf-8,".length));
  });
});
