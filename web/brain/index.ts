// The brain area's face. It owns knowledge, insights, relationships, accounts
// and global search, and the catch-up run after sign-in.
export { GlobalSearch } from "./GlobalSearch";
export { useAccountsStore, type Account } from "./accounts-store";
export { runBrainCatchUp } from "./catch-up";
export { ContextReviewPage, EntityRoute, InsightsPage, KnowledgePage, RelationshipsPage, YourContextPage } from "./pages";
