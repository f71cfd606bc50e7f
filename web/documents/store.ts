import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";
import { supabase } from "../core/backend/client";
import { createLatestLoad } from "../core/lib/latest-load";
import { useWorkspaceStore } from "../shared/workspaces/store";

/** How a document serves: filled from meetings, or read into the user's business context. */
export type DocumentUsage = "fill" | "context";
export type DocumentState = "uploaded" | "analyzing" | "analyzed" | "filling" | "filled" | "failed";

/** A row of `documents`; `fields` is as stored, read through `normalizeFillFields`. */
export interface Document {
  id: string;
  owner_id: string;
  workspace_id: string | null;
  meeting_id: string | null;
  name: string;
  format: "pdf" | "docx";
  storage_path: string;
  size_bytes: number;
  state: DocumentState;
  usage: DocumentUsage;
  fields: unknown;
  questions: unknown;
  summary_text: string | null;
  business_context_summary: string | null;
  pdf_is_scanned: unknown;
  last_error: string | null;
  filled_at: string | null;
  created_at: string;
}

export const DOCUMENTS_LIMIT = 200;

interface DocumentsState {
  documents: Document[];
  isLoading: boolean;
  lastError: string | null;
  loadDocuments(): Promise<void>;
  upsert(document: Document): void;
  remove(id: string): void;
  clear(): void;
}

// A workspace switch or a sign-out during a load: only the newest load lands, and none after a clear.
const loads = createLatestLoad();

export const useDocumentsStore = create<DocumentsState>()((set) => ({
  documents: [],
  isLoading: false,
  lastError: null,
  async loadDocuments() {
    const current = loads.start();
    set({ isLoading: true, lastError: null });
    const workspaceId = useWorkspaceStore.getState().activeWorkspaceId;
    let query = supabase.from("documents").select("*");
    if (workspaceId) query = query.eq("workspace_id", workspaceId);
    const { data, error } = await query.order("created_at", { ascending: false }).limit(DOCUMENTS_LIMIT);
    if (!current()) return;
    if (error) set({ isLoading: false, lastError: error.message });
    else set({ documents: (data ?? []) as Document[], isLoading: false });
  },
  upsert(document) {
    set((s) =>
      s.documents.some((d) => d.id === document.id)
        ? { documents: s.documents.map((d) => (d.id === document.id ? document : d)) }
        : { documents: [document, ...s.documents] },
    );
  },
  remove(id) {
    set((s) => ({ documents: s.documents.filter((d) => d.id !== id) }));
  },
  clear() {
    loads.reset();
    set({ documents: [], isLoading: false, lastError: null });
  },
}));

joinUserStores("documents", () => useDocumentsStore.getState().clear());
