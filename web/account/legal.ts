export interface LegalDocument {
  type: "terms_of_service" | "privacy_policy" | "acceptable_use_policy" | "recording_consent_notice" | "beta_acknowledgement";
  title: string;
  version: string;
}

/** Every document a user must have accepted, in its current version, to use the app. */
export const LEGAL_DOCUMENTS: readonly LegalDocument[] = [
  { type: "terms_of_service", title: "Terms of Service", version: "v1.0" },
  { type: "privacy_policy", title: "Privacy Policy", version: "v1.0" },
  { type: "acceptable_use_policy", title: "Acceptable Use Policy", version: "v1.0" },
  { type: "recording_consent_notice", title: "Recording Consent Notice", version: "v1.0" },
  { type: "beta_acknowledgement", title: "Beta Acknowledgement", version: "v1.0" },
];
