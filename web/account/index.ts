// The account area's face. It owns sign-in, sign-up, onboarding, the legal
// documents and their acceptance, the second factor and invitations: the
// pages, and the gates the routes read.
export { useLegalGateStore, useMfaGateStore } from "./gates";
export { LEGAL_DOCUMENTS } from "./legal";
export { getMfaStatus, getSmsFactorPhone, listMfaFactors, maskPhoneNumber, removeSmsFactor, unenrollMfaFactor } from "./mfa";
export * from "./Pages";
