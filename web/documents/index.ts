// The documents area's face. It owns documents: their data (upload,
// analysis, usage, fields, deletion), the documents store, the list and a
// document's page (each its own chunk), and the attach dialog.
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
export { DocumentDetailPage, DocumentsPage } from "./Pages";
export { useDocumentsStore, type Document, type DocumentState, type DocumentUsage } from "./store";
