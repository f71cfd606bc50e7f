import { supabase } from "../core/backend/client";
import { errorMessage } from "../core/lib/errors";
import { ACCEPTABLE_USE_POLICY, BETA_ACKNOWLEDGEMENT, PRIVACY_POLICY, RECORDING_CONSENT_NOTICE, TERMS_OF_SERVICE } from "./legal-texts";

export type LegalDocumentType = "terms_of_service" | "privacy_policy" | "acceptable_use_policy" | "recording_consent_notice" | "beta_acknowledgement";

export interface LegalDocument {
  type: LegalDocumentType;
  title: string;
  /** Compared for equality only; labels are never ordered. */
  version: string;
  summary: string;
  /** Markdown, shown as plain text. */
  body: string;
}

/** Every document a user must have accepted, in its current version, to use the app; in display and insertion order. */
export const LEGAL_DOCUMENTS: readonly LegalDocument[] = [
  {
    type: "terms_of_service",
    title: "Terms of Service",
    version: "v1.0",
    summary: "The agreement between you and Pendro: your account, your content, plans, and what happens when either of us ends it.",
    body: TERMS_OF_SERVICE,
  },
  {
    type: "privacy_policy",
    title: "Privacy Policy",
    version: "v1.0",
    summary: "What Pendro collects, why, which providers process your audio and text, and how to export or delete it.",
    body: PRIVACY_POLICY,
  },
  {
    type: "acceptable_use_policy",
    title: "Acceptable Use Policy",
    version: "v1.0",
    summary: "What you may not use Pendro for — recording without consent, health information, abuse of the service.",
    body: ACCEPTABLE_USE_POLICY,
  },
  {
    type: "recording_consent_notice",
    title: "Recording Consent Notice",
    version: "v1.0",
    summary: "Recording laws differ by place; getting everyone's consent before you record a call is up to you.",
    body: RECORDING_CONSENT_NOTICE,
  },
  {
    type: "beta_acknowledgement",
    title: "Beta Program Acknowledgement",
    version: "v1.0",
    summary: "Pendro is early beta software: expect bugs and data loss, with no warranty. Keep your own copies.",
    body: BETA_ACKNOWLEDGEMENT,
  },
];

export const LEGAL_DOCUMENT_TYPES: readonly LegalDocumentType[] = LEGAL_DOCUMENTS.map((d) => d.type);

export const LEGAL_CHECKBOX_LABELS: Readonly<Record<LegalDocumentType, string>> = {
  terms_of_service: "I agree to the Terms of Service",
  privacy_policy: "I agree to the Privacy Policy",
  acceptable_use_policy: "I agree to the Acceptable Use Policy",
  recording_consent_notice: "I understand obtaining consent from everyone on a call is my responsibility",
  beta_acknowledgement: "I understand Pendro is in beta — expect bugs, data loss, no warranty, not for anything that matters",
};

export type AcceptanceContext = "onboarding" | "reaccept";

/** A row of `legal_acceptances`; the front end only ever adds them. */
export interface LegalAcceptance {
  user_id: string;
  document_type: string;
  document_version: string;
  context: AcceptanceContext;
  user_agent: string | null;
  /** Set by the backend at the insert. */
  accepted_at?: string;
}

/** A row of `consent_attestations`; only ever added. */
export interface ConsentAttestation {
  user_id: string;
  meeting_id: string | null;
  scope: string;
  capture_system_audio: boolean | null;
  attested_text: string | null;
  jurisdiction_notes: Record<string, unknown>;
}

export const USER_AGENT_LIMIT = 400;
export const NOT_SIGNED_IN = "not signed in";

export function currentLegalVersion(type: string): string {
  return LEGAL_DOCUMENTS.find((d) => d.type === type)?.version ?? "v1.0";
}

function userAgent(): string | null {
  const agent = typeof navigator === "undefined" ? undefined : navigator.userAgent;
  return agent ? agent.slice(0, USER_AGENT_LIMIT) : null;
}

/** The signed-in user as the auth service knows them now (not the locally stored sign-in); null when it can't say. */
async function currentUserId(): Promise<string | null> {
  try {
    const { data, error } = await supabase.auth.getUser();
    return error ? null : (data.user?.id ?? null);
  } catch {
    return null;
  }
}

/**
 * Records the acceptance of the given documents in their current versions, one
 * row each. Throws when nothing could be recorded: a screen that went on
 * regardless would pass its user with nothing written.
 */
export async function recordLegalAcceptance(types: readonly string[], context: AcceptanceContext = "onboarding"): Promise<void> {
  if (types.length === 0) return;
  const userId = await currentUserId();
  if (!userId) throw new Error(`Couldn't record agreement: ${NOT_SIGNED_IN}`);
  const agent = userAgent();
  const rows: LegalAcceptance[] = types.map((type) => ({
    user_id: userId,
    document_type: type,
    document_version: currentLegalVersion(type),
    context,
    user_agent: agent,
  }));
  let message: string | null;
  try {
    message = (await supabase.from("legal_acceptances").insert(rows)).error?.message ?? null;
  } catch (error) {
    message = errorMessage(error);
  }
  if (message !== null) throw new Error(`Couldn't record agreement: ${message}`);
}

export interface ConsentAttestationInput {
  meetingId?: string | null;
  scope: string;
  captureSystemAudio?: boolean | null;
  attestedText?: string | null;
  jurisdictionNotes?: Record<string, unknown>;
}

export type AttestationResult = { ok: true } | { ok: false; error: string };

/** Records one consent attestation; reports a failure in its result, never throws. */
export async function recordConsentAttestation(input: ConsentAttestationInput): Promise<AttestationResult> {
  const userId = await currentUserId();
  if (!userId) return { ok: false, error: NOT_SIGNED_IN };
  const row: ConsentAttestation = {
    user_id: userId,
    meeting_id: input.meetingId ?? null,
    scope: input.scope,
    capture_system_audio: input.captureSystemAudio ?? null,
    attested_text: input.attestedText ?? null,
    jurisdiction_notes: input.jurisdictionNotes ?? {},
  };
  try {
    const { error } = await supabase.from("consent_attestations").insert(row);
    return error ? { ok: false, error: error.message } : { ok: true };
  } catch (error) {
    return { ok: false, error: errorMessage(error) };
  }
}

/** What both acceptance screens do on "Agree and continue": every document, then the general attestation, whose result isn't examined. */
export async function acceptAllDocuments(context: AcceptanceContext, source: "onboarding" | "legal-acceptance"): Promise<void> {
  await recordLegalAcceptance(LEGAL_DOCUMENT_TYPES, context);
  await recordConsentAttestation({
    scope: "onboarding",
    attestedText: LEGAL_CHECKBOX_LABELS.recording_consent_notice,
    jurisdictionNotes: { acknowledged_non_hipaa: true, source },
  });
}
