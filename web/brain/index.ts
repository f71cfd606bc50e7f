// The brain area's face. It owns knowledge, insights, relationships, accounts
// and global search, the catch-up run after sign-in, and the brain's data:
// its records, reads, procedures and functions, name grouping and duplicate
// clustering, entity links and kind icons, and the brain's change counter.
export { GlobalSearch } from "./GlobalSearch";
export { useAccountsStore, type Account, type OpenQuestion } from "./accounts-store";
export { AccountTagPicker } from "./Accounts";
export { runBrainCatchUp, runEmailExtract } from "./catch-up";
export { ContextReviewPage, EntityRoute, InsightsPage, KnowledgePage, RelationshipsPage, YourContextPage } from "./Pages";
export * from "./records";
export * from "./data";
export * from "./grouping";
export { ENTITY_KIND_ICONS, EntityLink, entityPath, meetingPath } from "./EntityLink";
export { useBrainVersionStore } from "./version-store";
