import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export { RelationshipsPage } from "./RelationshipsPage";
export { EntityRoute } from "./EntityPage";

export function InsightsPage() {
  return <NotBuiltPage name="Insights" />;
}

export function KnowledgePage() {
  return <NotBuiltPage name="Knowledge" />;
}

export function YourContextPage() {
  return <NotBuiltPage name="Your context" />;
}

export function ContextReviewPage() {
  return <NotBuiltPage name="Context review" />;
}
