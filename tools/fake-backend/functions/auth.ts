// Auth and second factor: the SMS codes.
import { isRecord, json } from "../http";
import { beforeSecondFactor } from "../rules";
import type { AuthUser, BackendApi, BackendFunction, ProcedureContext } from "../types";

export const assumptions = [
  "`send-sms-otp` texts a 6-digit code: to `phone` during set-up, else to the user's stored number; a code stays good for 10 minutes (the provider and the lifetime are the backend's). Failures answer a non-2xx status with `error` as text.",
  "`verify-sms-otp` checks the newest unused code texted to the user (to `phone` when given); a correct one lists the calling session in `mfa_verified_sessions`, and with `phone` also makes that number the user's `mfa_phone_factors` row.",
  "The SMS functions limit guessing and sending: a code counts only for the sign-in session that asked for it, a newer code voids the older, five wrong tries void it; sends are limited per user to one a minute and five an hour (429 with the reason as `error`).",
  "Both SMS functions run for a session that hasn't passed its factor yet: they are how it passes.",
];

/** An international mobile number as the set-up page sends it. */
const PHONE = /^\+[1-9]\d{6,14}$/;
/** How long a texted code stays good (assumed; the provider and the lifetime are the backend's). */
const SMS_CODE_MS = 10 * 60 * 1000;

const smsError = (status: number, error: string) => json(status, { error });

function storedPhone(ctx: ProcedureContext, userId: string): string | null {
  const row = ctx.rows("mfa_phone_factors").find((r) => r.user_id === userId);
  return typeof row?.phone === "string" ? row.phone : null;
}

/** A number given in a call is a change of the user's number: refused to a session that hasn't passed the factor it has. */
function mayChangePhone(ctx: ProcedureContext & { user: AuthUser }): boolean {
  return !ctx.backend.hasSecondFactor(ctx.user) || ctx.backend.secondFactorPassed(ctx.user, ctx.session);
}

/** Assumed limits of the hosted SMS functions. */
export const SMS_LIMITS = { wrongTries: 5, perMinute: 1, perHour: 5 };
const MINUTE = 60 * 1000;

/** Why a new text to this user is refused now, or null: one a minute, five an hour. */
function sendLimit(ctx: ProcedureContext, userId: string): string | null {
  const sent = ctx.backend.texts.filter((t) => t.userId === userId).map((t) => ctx.now() - t.sentAt);
  if (sent.filter((age) => age < MINUTE).length >= SMS_LIMITS.perMinute) return "Wait a minute before asking for another code.";
  if (sent.filter((age) => age < 60 * MINUTE).length >= SMS_LIMITS.perHour) return "Too many codes sent. Try again in an hour.";
  return null;
}

export const functions: Record<string, BackendFunction> = {
  /**
   * Texts a 6-digit code: to `phone` during set-up, else to the user's stored
   * number. Assumed failure shape: a non-2xx status with `error` as text.
   */
  "send-sms-otp": beforeSecondFactor((ctx) => {
    const { user, session } = ctx;
    if (!user || !session) return smsError(401, "Not signed in.");
    const input = isRecord(ctx.body) ? ctx.body : {};
    let phone: string | null;
    if (input.phone !== undefined) {
      if (!mayChangePhone({ ...ctx, user })) return smsError(403, "Verify your current method before changing your number.");
      phone = typeof input.phone === "string" && PHONE.test(input.phone) ? input.phone : null;
      if (!phone) return smsError(400, "That doesn't look like a mobile number.");
    } else {
      phone = storedPhone(ctx, user.id);
      if (!phone) return smsError(400, "No phone number is set up for this account.");
    }
    const limited = sendLimit(ctx, user.id);
    if (limited) return smsError(429, limited);
    // Only the newest code of a session counts: each new one voids the one before.
    for (const text of ctx.backend.texts) if (text.userId === user.id && text.sessionId === session.id) text.used = true;
    const code = String(crypto.getRandomValues(new Uint32Array(1))[0]! % 1_000_000).padStart(6, "0");
    ctx.backend.texts.push({
      userId: user.id,
      phone,
      code,
      body: `Your Pendro code is ${code}`,
      sentAt: ctx.now(),
      used: false,
      sessionId: session.id,
      wrongTries: 0,
    });
    return json(200, { success: true });
  }),
  /**
   * Checks the newest unused code texted to the user (to `phone` when given)
   * for the session that asked for it. A correct one lists the calling
   * session in `mfa_verified_sessions`; with `phone` it also makes that
   * number the user's `mfa_phone_factors` row. Five wrong tries void it.
   */
  "verify-sms-otp": beforeSecondFactor((ctx) => {
    const { user, session } = ctx;
    if (!user || !session) return smsError(401, "Not signed in.");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const given = input.phone;
    if (given !== undefined && !mayChangePhone({ ...ctx, user })) return smsError(403, "Verify your current method before changing your number.");
    const phone = given === undefined ? storedPhone(ctx, user.id) : typeof given === "string" ? given : null;
    const text = [...ctx.backend.texts].reverse().find((t) => t.userId === user.id && t.sessionId === session.id && t.phone === phone && !t.used);
    if (!text || ctx.now() - text.sentAt > SMS_CODE_MS) return smsError(400, "That code has expired. Send a new one.");
    if (input.code !== text.code) {
      text.wrongTries += 1;
      if (text.wrongTries < SMS_LIMITS.wrongTries) return smsError(400, "That code didn't match.");
      text.used = true;
      return smsError(400, "Too many wrong tries. Send a new code.");
    }
    text.used = true;
    ctx.backend.insertRows("mfa_verified_sessions", [{ user_id: user.id, session_id: session.id }]);
    if (given !== undefined) {
      ctx.backend.deleteRows("mfa_phone_factors", (r) => r.user_id === user.id);
      ctx.backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone, verified_at: new Date(ctx.now()).toISOString() }]);
    }
    return json(200, { success: true });
  }),
};

/** For tests: the texts sent so far count as sent `ms` earlier (a minute passes for the send limits, say). */
export function ageTexts(backend: BackendApi, ms: number): void {
  for (const text of backend.texts) text.sentAt -= ms;
}
