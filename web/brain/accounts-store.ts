import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";
import { supabase } from "../core/backend/client";
import { readAllRows } from "../core/backend/read-all";
import { createLatestLoad } from "../core/lib/latest-load";
import { useWorkspaceStore } from "../shared/workspaces/store";

export interface OpenQuestion {
  id: string;
  question: string;
  /** ISO 8601; absent or empty while the question is open. */
  resolved_at?: string | null;
}

/** A row of `accounts`, read whole; the front end writes only `owner_id`, `name`, `notes` and `open_questions`. */
export interface Account {
  id: string;
  owner_id: string;
  workspace_id: string | null;
  name: string;
  notes: string | null;
  /** Filled by the backend: fact name → a text or another JSON value. */
  durable_facts: Record<string, unknown> | null;
  open_questions: OpenQuestion[] | null;
  created_at: string;
  updated_at: string;
}

interface AccountsState {
  /** Newest `updated_at` first, as loaded. */
  accounts: Account[];
  isLoading: boolean;
  /** The last failed operation's message; empty when none. */
  lastError: string;
  load(): Promise<void>;
  /** The account of that name (any case), created when the list has none; fails with a message. */
  upsertByName(name: string): Promise<Account>;
  /** These three answer whether they succeeded; a failure leaves its message in `lastError`. */
  updateNotes(accountId: string, notes: string): Promise<boolean>;
  resolveQuestion(accountId: string, questionId: string): Promise<boolean>;
  remove(accountId: string): Promise<boolean>;
  clear(): void;
}

export const isOpenQuestion = (q: OpenQuestion) => !q.resolved_at;

const backendMessage = (error: { message?: unknown } | null | undefined, fallback: string) =>
  typeof error?.message === "string" && error.message !== "" ? error.message : fallback;

// A workspace switch or a sign-out during a load: only the newest load lands, and none after a clear.
const loads = createLatestLoad();

export const useAccountsStore = create<AccountsState>()((set, get) => {
  const replace = (row: Account) => set((s) => ({ accounts: s.accounts.map((a) => (a.id === row.id ? row : a)) }));

  /** Writes columns of one row and reads it back; false (with `lastError`) when that fails. */
  async function write(accountId: string, patch: Partial<Account>, fallback: string): Promise<boolean> {
    const { data, error } = await supabase.from("accounts").update(patch).eq("id", accountId).select("*").maybeSingle();
    if (error || !data) {
      set({ lastError: backendMessage(error, fallback) });
      return false;
    }
    replace(data as Account);
    return true;
  }

  return {
    accounts: [],
    isLoading: false,
    lastError: "",

    async load() {
      const current = loads.start();
      set({ isLoading: true, lastError: "" });
      const workspaceId = useWorkspaceStore.getState().activeWorkspaceId;
      // Every account, a range at a time: a long customer list is more than one read answers.
      const { data, error } = await readAllRows<Account>(() => {
        let query = supabase.from("accounts").select("*");
        if (workspaceId) query = query.eq("workspace_id", workspaceId);
        return query.order("updated_at", { ascending: false }).order("id", { ascending: false });
      });
      if (!current()) return;
      if (error) set({ isLoading: false, lastError: error.message });
      else set({ accounts: (data ?? []) as Account[], isLoading: false });
    },

    async upsertByName(raw) {
      const name = raw.trim();
      if (name === "") throw new Error("Account name required");
      const held = get().accounts.find((a) => a.name.toLowerCase() === name.toLowerCase());
      if (held) return held;
      const { data: auth, error: authError } = await supabase.auth.getUser();
      const userId = auth?.user?.id;
      if (authError || !userId) throw new Error("Not signed in");
      const { data, error } = await supabase.from("accounts").upsert({ owner_id: userId, name }, { onConflict: "owner_id,name" }).select("*").single();
      if (error || !data) throw new Error(backendMessage(error, "Couldn't create account"));
      const row = data as Account;
      set((s) => ({ accounts: [row, ...s.accounts.filter((a) => a.id !== row.id)] }));
      return row;
    },

    updateNotes: (accountId, notes) => write(accountId, { notes }, "Couldn't save notes"),

    async resolveQuestion(accountId, questionId) {
      if (!get().accounts.some((a) => a.id === accountId)) return true;
      // The backend adds questions at any time: mark the one in the row's current list, never write back the list as loaded.
      const { data, error } = await supabase.from("accounts").select("open_questions").eq("id", accountId).maybeSingle();
      if (error || !data) {
        set({ lastError: backendMessage(error, "Couldn't resolve question") });
        return false;
      }
      const questions = Array.isArray(data.open_questions) ? (data.open_questions as OpenQuestion[]) : [];
      if (!questions.some((q) => q.id === questionId)) return true;
      const resolvedAt = new Date().toISOString();
      const marked = questions.map((q) => (q.id === questionId ? { ...q, resolved_at: resolvedAt } : q));
      return write(accountId, { open_questions: marked }, "Couldn't resolve question");
    },

    async remove(accountId) {
      // The row rule hides a row the caller may not delete instead of failing: nothing deleted is a failure too.
      const { data, error } = await supabase.from("accounts").delete().eq("id", accountId).select("id");
      if (error || !data?.length) {
        set({ lastError: backendMessage(error, "Couldn't delete account") });
        return false;
      }
      set((s) => ({ accounts: s.accounts.filter((a) => a.id !== accountId) }));
      return true;
    },

    clear() {
      loads.reset();
      set({ accounts: [], isLoading: false, lastError: "" });
    },
  };
});

joinUserStores("accounts", () => useAccountsStore.getState().clear());
