// Legal and onboarding: the profile, the legal acceptances and the recording
// consents, and what the backend makes for a new account.
import { appendOnly, caller, emptyList, emptyObject, no, now, nothing, uuid } from "./columns";
import type { AuthUser, BackendApi, TableSpec } from "../types";

export const assumptions = [
  "`profiles`: the user's own row, by `id`. `skill_autorun` is a JSON object whose form is the front end's; the backend keeps it as given.",
  "`legal_acceptances`: the acceptance history is only ever added to, each row by its own user; `accepted_at` is the server's time of the insert.",
  "`consent_attestations`: like legal_acceptances, added to only, by the attesting user; `created_at` is the server's time.",
  "`profiles.subscription_tier` is changed only by the plan function: a client's value is ignored, as are its `legal_acceptances.accepted_at` and consent `created_at` (the hosted tables must do the same, by trigger or column grant).",
  "A new auth user gets its `profiles` row from a trigger, with the e-mail and the sign-up's full name, not yet onboarded.",
];

export const tables: Record<string, TableSpec> = {
  profiles: {
    columns: {
      id: caller,
      email: nothing,
      full_name: nothing,
      avatar_url: nothing,
      subscription_tier: () => "free",
      time_zone: nothing,
      business_context: nothing,
      profile_facts: emptyObject,
      profile_facts_pending: emptyList,
      profile_facts_dismissed: emptyList,
      account_type: nothing,
      onboarding_completed_at: nothing,
      privacy_mode: no,
      email_signature: nothing,
      skill_autorun: emptyObject,
      metadata: emptyObject,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "id",
    // Changed only by the plan function.
    backendOwned: ["subscription_tier"],
    // The gates read it (onboarding) before the second factor.
    beforeSecondFactor: { read: true },
  },
  legal_acceptances: {
    columns: { id: uuid, user_id: caller, document_type: nothing, document_version: nothing, context: nothing, user_agent: nothing, accepted_at: now },
    primaryKey: ["id"],
    backendOwned: ["accepted_at"],
    owner: "user_id",
    write: appendOnly("user_id"),
    beforeSecondFactor: { write: ["insert"] },
  },
  consent_attestations: {
    columns: {
      id: uuid,
      user_id: caller,
      meeting_id: nothing,
      scope: nothing,
      capture_system_audio: nothing,
      attested_text: nothing,
      jurisdiction_notes: emptyObject,
      created_at: now,
    },
    primaryKey: ["id"],
    backendOwned: ["created_at"],
    owner: "user_id",
    write: appendOnly("user_id"),
    beforeSecondFactor: { write: ["insert"] },
  },
};

/**
 * Rows the hosted backend makes for an account that signs up (assumed: a
 * trigger on the new auth user): its profiles row, with the e-mail and the
 * sign-up's full name, not yet onboarded.
 */
export function newAccountRows(backend: BackendApi, user: AuthUser): void {
  const fullName = typeof user.user_metadata.full_name === "string" ? user.user_metadata.full_name : null;
  backend.insertRows("profiles", [{ id: user.id, email: user.email, full_name: fullName }]);
}

/** The legal documents the hosted backend expects accepted, with their current versions. */
export const CURRENT_LEGAL_VERSIONS: Record<string, string> = {
  terms_of_service: "v1.0",
  privacy_policy: "v1.0",
  acceptable_use_policy: "v1.0",
  recording_consent_notice: "v1.0",
  beta_acknowledgement: "v1.0",
};
