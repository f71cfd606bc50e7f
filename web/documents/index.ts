// The documents area's face. It owns documents (the list, a document's page,
// the attach dialog).
export { AttachDocumentsDialog, type DocumentPicks } from "./AttachDocumentsDialog";
export { DocumentDetailPage, DocumentsPage } from "./pages";
export { useDocumentsStore, type Document } from "./store";
