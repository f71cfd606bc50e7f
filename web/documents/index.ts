// The documents area's face. It owns documents: their data (upload,
// analysis, usage, fields, deletion), the documents store, the list and a
// document's page, and the attach dialog.
export { AttachDocumentsDialog, type DocumentPicks } from "./AttachDocumentsDialog";
export {
  DOCX_MIME_TYPE,
  MAX_DOCUMENT_BYTES,
  attachDocumentToMeeting,
  deleteDocument,
  listFillTemplates,
  reanalyzeDocument,
  saveDocumentFields,
  setDocumentUsage,
  uploadDocument,
} from "./data";
export { DocumentDetailPage } from "./DocumentDetailPage";
export { DocumentStateBadge, DocumentsPage } from "./DocumentsPage";
export { useDocumentsStore, type Document, type DocumentState, type DocumentUsage } from "./store";
