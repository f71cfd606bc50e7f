import { NotBuiltPage } from "../core/ui/NotBuiltPage";
import { lazyPage } from "../core/ui/lazy-page";

export function RelationshipsPage() {
  return <NotBuiltPage name="Relationships" />;
}

export function EntityRoute() {
  return <NotBuiltPage name="Entity" />;
}

export const InsightsPage = lazyPage(() => import("./InsightsPage").then((m) => m.InsightsPage));
export const KnowledgePage = lazyPage(() => import("./KnowledgePage").then((m) => m.KnowledgePage));
export const YourContextPage = lazyPage(() => import("./ContextPages").then((m) => m.YourContextPage));
export const ContextReviewPage = lazyPage(() => import("./ContextPages").then((m) => m.ContextReviewPage));
