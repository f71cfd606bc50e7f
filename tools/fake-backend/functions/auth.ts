// Auth and second factor: the SMS codes.
import { isRecord, json } from "../http";
import type { AuthUser, BackendFunction, ProcedureContext } from "../types";

export const assumptions = [
  "`send-sms-otp` texts a 6-digit code: to `phone` during set-up, else to the user's stored number; a code stays good for 10 minutes (the provider and the lifetime are the backend's). Failures answer a non-2xx status with `error` as text.",
  "`verify-sms-otp` checks the newest unused code texted to the user (to `phone` when given); a correct one lists the calling session in `mfa_verified_sessions`, and with `phone` also makes that number the user's `mfa_phone_factors` row.",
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

export const functions: Record<string, BackendFunction> = {
  /**
   * Texts a 6-digit code: to `phone` during set-up, else to the user's stored
   * number. Assumed failure shape: a non-2xx status with `error` as text.
   */
  "send-sms-otp"(ctx) {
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
    const code = String(crypto.getRandomValues(new Uint32Array(1))[0]! % 1_000_000).padStart(6, "0");
    ctx.backend.texts.push({ userId: user.id, phone, code, body: `Your Pendro code is ${code}`, sentAt: ctx.now(), used: false });
    return json(200, { success: true });
  },
  /**
   * Checks the newest unused code texted to the user (to `phone` when given).
   * A correct one lists the calling session in `mfa_verified_sessions`; with
   * `phone` it also makes that number the user's `mfa_phone_factors` row.
   */
  "verify-sms-otp"(ctx) {
    const { user, session } = ctx;
    if (!user || !session) return smsError(401, "Not signed in.");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const given = input.phone;
    if (given !== undefined && !mayChangePhone({ ...ctx, user })) return smsError(403, "Verify your current method before changing your number.");
    const phone = given === undefined ? storedPhone(ctx, user.id) : typeof given === "string" ? given : null;
    const text = [...ctx.backend.texts].reverse().find((t) => t.userId === user.id && t.phone === phone && !t.used);
    if (!text || ctx.now() - text.sentAt > SMS_CODE_MS) return smsError(400, "That code has expired. Send a new one.");
    if (input.code !== text.code) return smsError(400, "That code didn't match.");
    text.used = true;
    ctx.backend.insertRows("mfa_verified_sessions", [{ user_id: user.id, session_id: session.id }]);
    if (given !== undefined) {
      ctx.backend.deleteRows("mfa_phone_factors", (r) => r.user_id === user.id);
      ctx.backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone, verified_at: new Date(ctx.now()).toISOString() }]);
    }
    return json(200, { success: true });
  },
};
