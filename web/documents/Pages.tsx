// The documents area's routes; each page is its own chunk, loaded when first shown.
import { lazyPage } from "../core/ui/lazy-page";

export const DocumentsPage = lazyPage(() => import("./DocumentsPage").then((m) => m.DocumentsPage));
export const DocumentDetailPage = lazyPage(() => import("./DocumentDetailPage").then((m) => m.DocumentDetailPage));
