import { lazyPage } from "../core/ui/lazy-page";

export const RelationshipsPage = lazyPage(() => import("./RelationshipsPage").then((m) => m.RelationshipsPage));
export const EntityRoute = lazyPage(() => import("./EntityPage").then((m) => m.EntityRoute));

export const InsightsPage = lazyPage(() => import("./InsightsPage").then((m) => m.InsightsPage));
export const KnowledgePage = lazyPage(() => import("./KnowledgePage").then((m) => m.KnowledgePage));
export const YourContextPage = lazyPage(() => import("./ContextPages").then((m) => m.YourContextPage));
export const ContextReviewPage = lazyPage(() => import("./ContextPages").then((m) => m.ContextReviewPage));
