import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";

export type DocumentUsage = "fill" | "context";
export type DocumentState = "uploaded" | "analyzing" | "analyzed" | "filling" | "filled" | "failed";

/** A row of `documents`; `fields` is as stored, read through `normalizeFillFields`. */
export interface Document {
  id: string;
  name: string;
  meeting_id: string | null;
  usage: DocumentUsage;
  state: DocumentState;
  fields: unknown;
  questions: unknown;
  summary_text: string | null;
  created_at: string;
}

interface DocumentsState {
  documents: Document[];
  lastError: string | null;
  loadDocuments(): Promise<void>;
  clear(): void;
}

// Documents are not built yet: the list stays empty.
export const useDocumentsStore = create<DocumentsState>()((set) => ({
  documents: [],
  lastError: null,
  async loadDocuments() {
    set({ documents: [], lastError: null });
  },
  clear: () => set({ documents: [], lastError: null }),
}));

joinUserStores("documents", () => useDocumentsStore.getState().clear());
