// The second factor: the backend's own TOTP factors and our SMS factor (the
// `mfa_phone_factors` row, passed sessions listed in `mfa_verified_sessions`).
// Every operation answers an MfaResult and never throws, except getMfaStatus.
import type { Factor } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { responseOf } from "../core/backend/edge-error";
import { isRecord } from "../core/lib/is-record";

export type MfaResult<T> = { ok: true; data: T } | { ok: false; error: string };

export interface MfaFactorLists {
  /** Verified TOTP factors. */
  totp: Factor[];
  /** Verified native phone factors. */
  phone: Factor[];
  /** Every verified factor. */
  all: Factor[];
}

export interface TotpEnrollment {
  factorId: string;
  /** SVG markup or a data URL; show it through qrCodeDataUrl. */
  qrCode: string;
  secret: string;
  uri: string;
}

export interface MfaStatus {
  nativeVerified: boolean;
  nativeHasFactor: boolean;
  smsVerified: boolean;
  hasPhoneFactor: boolean;
}

type ClientAnswer<T> = { data: T | null; error: { message?: string } | null };

const fail = (error: string): { ok: false; error: string } => ({ ok: false, error });

/** Runs one of the client's factor calls: its error's message, else the fallback. */
async function native<T, R>(call: () => Promise<ClientAnswer<T>>, fallback: string, pick: (data: T) => R | null): Promise<MfaResult<R>> {
  try {
    const { data, error } = await call();
    if (error) return fail(error.message || fallback);
    const picked = data === null ? null : pick(data);
    return picked === null ? fail(fallback) : { ok: true, data: picked };
  } catch (error) {
    return fail(error instanceof Error && error.message ? error.message : fallback);
  }
}

const verified = (factors: Factor[] | undefined) => (factors ?? []).filter((f) => f.status === "verified");

export function listMfaFactors(): Promise<MfaResult<MfaFactorLists>> {
  return native(
    () => supabase.auth.mfa.listFactors(),
    "Couldn't load your 2FA methods.",
    (data) => ({
      totp: verified(data.totp),
      phone: verified(data.phone),
      all: verified(data.all),
    }),
  );
}

export function enrollTotpFactor(friendlyName: string): Promise<MfaResult<TotpEnrollment>> {
  return native(
    () => supabase.auth.mfa.enroll({ factorType: "totp", friendlyName }),
    "Couldn't start authenticator setup.",
    (data) => (data.type === "totp" ? { factorId: data.id, qrCode: data.totp.qr_code, secret: data.totp.secret, uri: data.totp.uri } : null),
  );
}

export function challengeMfaFactor(factorId: string): Promise<MfaResult<{ challengeId: string }>> {
  return native(
    () => supabase.auth.mfa.challenge({ factorId }),
    "Couldn't send a verification code.",
    (data) => ({ challengeId: data.id }),
  );
}

export function verifyMfaChallenge(factorId: string, challengeId: string, code: string): Promise<MfaResult<true>> {
  return native(
    () => supabase.auth.mfa.verify({ factorId, challengeId, code }),
    "That code didn't match. Try again.",
    () => true as const,
  );
}

/** A fresh challenge for every attempt, then the verification. */
export async function challengeAndVerifyMfa(factorId: string, code: string): Promise<MfaResult<true>> {
  const challenge = await challengeMfaFactor(factorId);
  if (!challenge.ok) return challenge;
  return verifyMfaChallenge(factorId, challenge.data.challengeId, code);
}

export function unenrollMfaFactor(factorId: string): Promise<MfaResult<true>> {
  return native(
    () => supabase.auth.mfa.unenroll({ factorId }),
    "Couldn't remove that method.",
    () => true as const,
  );
}

/** Removes the user's unverified factors of one type (left by set-ups never finished). Ignores every failure. */
export async function clearUnverifiedFactors(factorType: Factor["factor_type"]): Promise<void> {
  try {
    const { data } = await supabase.auth.mfa.listFactors();
    if (!data) return;
    for (const factor of data.all)
      if (factor.status !== "verified" && factor.factor_type === factorType) await supabase.auth.mfa.unenroll({ factorId: factor.id }).catch(() => undefined);
  } catch {
    // Best effort: a leftover factor only costs its friendly name.
  }
}

/** The text of a failed SMS function call: the body's `error`, else the error's message, else the fallback. */
export async function readSmsFunctionError(failure: unknown, fallback: string): Promise<string> {
  const response = responseOf(failure);
  if (response) {
    try {
      const body: unknown = JSON.parse(await response.text());
      const error = isRecord(body) ? body.error : undefined;
      if (typeof error === "string" && error !== "") return error;
      if (typeof error === "number" || typeof error === "boolean") return String(error);
      if (isRecord(error) && typeof error.message === "string" && error.message !== "") return error.message;
    } catch {
      // An unreadable body says nothing more than the error itself.
    }
  }
  if (failure instanceof Error && failure.message) return failure.message;
  return fallback;
}

async function smsCall(name: string, body: Record<string, string>, fallback: string, unsuccessful: string): Promise<MfaResult<true>> {
  try {
    const { data, error } = await supabase.functions.invoke<{ success?: unknown }>(name, { body });
    if (error) return fail(await readSmsFunctionError(error, fallback));
    return isRecord(data) && data.success === true ? { ok: true, data: true } : fail(unsuccessful);
  } catch (error) {
    return fail(await readSmsFunctionError(error, fallback));
  }
}

/** Texts a code: to `phone` during set-up; without it, to the user's stored number. */
export function sendSmsOtp(phone?: string): Promise<MfaResult<true>> {
  return smsCall("send-sms-otp", phone === undefined ? {} : { phone }, "Couldn't send the code.", "Couldn't send the code.");
}

/** Checks a texted code; with `phone` (set-up) a correct code also makes it the user's number. */
export function verifySmsOtp(code: string, phone?: string): Promise<MfaResult<true>> {
  return smsCall("verify-sms-otp", phone === undefined ? { code } : { code, phone }, "That code didn't match.", "That code didn't match. Try again.");
}

/** The payload of an access token, or null when it can't be decoded. */
export function accessTokenClaims(accessToken: string): Record<string, unknown> | null {
  try {
    const payload = accessToken.split(".")[1] ?? "";
    const claims: unknown = JSON.parse(atob(payload.replace(/-/g, "+").replace(/_/g, "/")));
    return isRecord(claims) ? claims : null;
  } catch {
    return null;
  }
}

/** The `session_id` claim of the current access token: it names the sign-in session across refreshes. */
export async function getSessionIdClaim(): Promise<string | null> {
  try {
    const { data } = await supabase.auth.getSession();
    const token = data.session?.access_token;
    const id = token ? accessTokenClaims(token)?.session_id : undefined;
    return typeof id === "string" && id !== "" ? id : null;
  } catch {
    return null;
  }
}

/** The signed-in user's id as the backend reports it (asked each time), or null. */
async function currentUserId(): Promise<string | null> {
  try {
    const { data, error } = await supabase.auth.getUser();
    return error ? null : (data.user?.id ?? null);
  } catch {
    return null;
  }
}

/** Whether this sign-in session passed the SMS challenge. Any failure reads as no. */
export async function isSmsSessionVerified(): Promise<boolean> {
  const [userId, sessionId] = await Promise.all([currentUserId(), getSessionIdClaim()]);
  if (!userId || !sessionId) return false;
  try {
    const { data, error } = await supabase
      .from("mfa_verified_sessions")
      .select("session_id")
      .eq("user_id", userId)
      .eq("session_id", sessionId)
      .limit(1)
      .maybeSingle();
    return !error && data !== null;
  } catch {
    return false;
  }
}

/** The user's SMS number, or null (also when it can't be read). */
export async function getSmsFactorPhone(): Promise<string | null> {
  const userId = await currentUserId();
  if (!userId) return null;
  try {
    const { data, error } = await supabase.from("mfa_phone_factors").select("phone").eq("user_id", userId).maybeSingle<{ phone: unknown }>();
    return !error && typeof data?.phone === "string" && data.phone !== "" ? data.phone : null;
  } catch {
    return null;
  }
}

/** Removes the SMS number. The sessions it verified stay verified until they end. */
export async function removeSmsFactor(): Promise<MfaResult<true>> {
  const userId = await currentUserId();
  if (!userId) return fail("Not signed in.");
  try {
    // The row rule hides a row the session may not delete instead of failing, so count what went.
    const { data, error } = await supabase.from("mfa_phone_factors").delete().eq("user_id", userId).select("user_id");
    if (error) return fail(error.message);
    return data && data.length > 0 ? { ok: true, data: true } : fail("Couldn't remove that method.");
  } catch (error) {
    return fail(error instanceof Error && error.message ? error.message : "Couldn't remove that method.");
  }
}

/**
 * Where the signed-in session stands with its second factor. Rejects when the
 * assurance level can't be read (the guard then asks for the challenge); the
 * SMS reads count a failure as no.
 */
export async function getMfaStatus(): Promise<MfaStatus> {
  const { data: level, error } = await supabase.auth.mfa.getAuthenticatorAssuranceLevel();
  if (error) throw error;
  if (!level?.currentLevel) throw new Error("Not signed in");
  const [smsVerified, phone] = await Promise.all([isSmsSessionVerified(), getSmsFactorPhone()]);
  return {
    nativeVerified: level.currentLevel === "aal2",
    nativeHasFactor: level.nextLevel === "aal2",
    smsVerified,
    hasPhoneFactor: phone !== null,
  };
}

/** The session has passed a second factor. */
export const mfaPassed = (status: MfaStatus) => status.nativeVerified || status.smsVerified;

/** The user has a second factor of either kind. */
export const hasMfaFactor = (status: MfaStatus) => status.nativeHasFactor || status.hasPhoneFactor;

const SVG_DATA_PREFIX = "data:image/svg+xml;utf-8,";

/**
 * The image source of a TOTP enrolment's QR code. The client puts raw SVG
 * markup behind a data prefix, where its "#" colours would end the address:
 * such markup, and bare markup, is percent-encoded.
 */
export function qrCodeDataUrl(qrCode: string): string {
  if (qrCode.startsWith(SVG_DATA_PREFIX)) {
    const rest = qrCode.slice(SVG_DATA_PREFIX.length);
    return rest.trimStart().startsWith("<") ? SVG_DATA_PREFIX + encodeURIComponent(rest) : qrCode;
  }
  if (qrCode.startsWith("data:")) return qrCode;
  return SVG_DATA_PREFIX + encodeURIComponent(qrCode);
}

/** A phone number as we show it: its last four digits. */
export function maskPhoneNumber(phone: string | null | undefined): string {
  const digits = (phone ?? "").replace(/\D/g, "");
  return digits.length >= 4 ? `•••${digits.slice(-4)}` : "your phone";
}
