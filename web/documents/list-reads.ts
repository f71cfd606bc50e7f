// The documents list's reads: a page at a time, newest first, the search
// asked of the backend, so no document is out of reach.
import { supabase } from "../core/backend/client";
import { pageRange, type RowsPage } from "../shared/lists/paged-rows";
import type { Document } from "./store";

/** Rows per read of the list; the next read comes when the list asks for it. */
export const DOCUMENTS_PAGE_LIMIT = 200;

export interface DocumentsAsked {
  workspace: string | null;
  search: string;
}

/** A value inside a logic tree, quoted so that its commas, dots and brackets stay text. */
const treeValue = (text: string) => `"${text.replace(/[\\"]/g, "\\$&")}"`;

/** One read of the list: the documents from `offset`, newest first, whose name or summary contains the search. */
export async function loadDocumentsPage({ workspace, search }: DocumentsAsked, offset: number): Promise<RowsPage<Document>> {
  try {
    let query = supabase.from("documents").select("*", { count: "exact" });
    if (workspace) query = query.eq("workspace_id", workspace);
    const needle = search.trim();
    if (needle) {
      // Wildcards typed are taken as text.
      const pattern = treeValue(`*${needle.replace(/[\\%_*]/g, "\\$&")}*`);
      query = query.or(`name.ilike.${pattern},summary_text.ilike.${pattern}`);
    }
    const { data, error, count } = await query
      .order("created_at", { ascending: false })
      .order("id", { ascending: false })
      .range(...pageRange(offset, DOCUMENTS_PAGE_LIMIT));
    if (error) return { rows: [], total: 0, error: error.message };
    const rows = (data ?? []) as Document[];
    return { rows, total: count ?? offset + rows.length, error: null };
  } catch (failure) {
    return { rows: [], total: 0, error: failure instanceof Error ? failure.message : String(failure) };
  }
}
