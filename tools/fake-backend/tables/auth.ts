// Auth and second factor: what we assumed of the hosted auth server (the
// engine's auth routes in auth.ts do the same) and the second-factor tables.
import { caller, now, nothing, uuid } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "Assurance is per sign-in session: a password sign-in is aal1 even when the user has a verified factor; passing a TOTP challenge raises that same session (same `session_id`) to aal2, and a refresh keeps its level and its `amr` methods.",
  'A session "has passed the second factor" when it is aal2 or listed in `mfa_verified_sessions`. The auth server counts only its native factors: a TOTP enrolment, the unenrolment of a verified factor and a password change need aal2 when the user has a verified native one ("AAL2 session is required to update email or password when MFA is enabled."); to it a text-message-only user has no factor.',
  "Backend requirement, the MFA verification hook: the first verification of a new factor is refused (`mfa_verification_rejected`) when the user has a `mfa_phone_factors` row and the session hasn't passed a second factor; else a password alone could enrol an app and reach aal2 past the text message.",
  '`POST /logout` with scope "global" (the default) ends every session of the user; "local" only the calling one, "others" the rest.',
  "The TOTP enrolment answers its QR image as bare SVG markup; friendly names are unique per user; codes follow RFC 6238 (SHA-1, 30 s, 6 digits).",
  'A reset mail\'s link is the `redirect_to` with a `code` bound to the PKCE challenge of the request; its session records the `amr` method "recovery". Unknown addresses get the same answer and no mail.',
  'With confirmation on, a sign-up answers the user without a session and a password sign-in is refused ("Email not confirmed") until it is done.',
  "The browser sign-in's `redirect_to` is accepted as given: the hosted backend checks it against its allow-list (site address, pendro://auth/callback).",
  "`PUT /user` changes the password (at least 6 characters, the server's own rule; the pages ask 12).",
  "`mfa_verified_sessions`: only verify-sms-otp writes it (with the service role); a client write would let a password alone list its session as having passed.",
  "Every table's rules and every procedure and function stand behind one second-factor predicate: the user has no second factor yet, or this session passed it (aal2, or listed in `mfa_verified_sessions`). Before it, a session reaches only what it needs to pass: its own profile row (read), the two factor tables under their own rules, the SMS functions, the legal and consent inserts, and crash reports. The hosted rules must apply the same predicate.",
  "`mfa_phone_factors`: only verify-sms-otp inserts or changes the number; the user may delete their own row, but only from a session that passed a second factor (else removing it and setting up a new one would pass the gate).",
];

export const tables: Record<string, TableSpec> = {
  mfa_verified_sessions: {
    columns: { id: uuid, user_id: caller, session_id: nothing, verified_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    write: () => false,
    beforeSecondFactor: { read: true, write: ["insert", "update", "delete"] },
  },
  // Assumed: only verify-sms-otp inserts or changes the number; the user may
  // delete their own row, but only from a session that passed a second factor
  // (else removing it and setting up a new one would pass the gate).
  mfa_phone_factors: {
    columns: { user_id: caller, phone: nothing, verified_at: nothing },
    primaryKey: ["user_id"],
    owner: "user_id",
    write: (ctx, row, action) =>
      action === "delete" && ctx.user !== null && row.user_id === ctx.user.id && ctx.backend.secondFactorPassed(ctx.user, ctx.session),
    beforeSecondFactor: { read: true, write: ["insert", "update", "delete"] },
  },
};
