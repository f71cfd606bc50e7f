import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";

export interface DocumentRow {
  id: string;
  name: string;
  summary_text: string | null;
  state: string;
}

interface DocumentsState {
  documents: DocumentRow[];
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
