import { NotBuiltPage } from "../core/frame/NotBuiltPage";

export function DocumentsPage() {
  return <NotBuiltPage name="Documents" />;
}

export function DocumentDetailPage() {
  return <NotBuiltPage name="Document" />;
}
