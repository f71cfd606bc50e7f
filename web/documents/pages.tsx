import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export function DocumentsPage() {
  return <NotBuiltPage name="Documents" />;
}

export function DocumentDetailPage() {
  return <NotBuiltPage name="Document" />;
}
