import { create } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../../core/backend/client";
import { joinUserStores } from "../../core/auth/user-stores";
import { errorMessage } from "../../core/lib/errors";

export interface AccountBalance {
  user_id: string;
  balance_cents: number;
  lifetime_charges_cents: number;
  lifetime_topups_cents: number;
}

export interface LedgerEntry {
  id: string;
  user_id: string;
  created_at: string;
  amount_cents: number;
  kind: "charge" | "topup" | "grant" | "refund" | "adjust";
  feature: string | null;
}

export const LEDGER_PAGE_SIZE = 50;

interface CreditsState {
  balance: AccountBalance | null;
  recent: LedgerEntry[];
  isLoading: boolean;
  lastError: string | null;
  /** Re-reads the balance and the newest ledger entries; never rejects. */
  load(): Promise<void>;
  /** Follows the balance row and new ledger entries on `credits:<user id>`; answers the ending function. */
  subscribe(): () => void;
  /** Ends the subscription and empties the store. */
  clear(): void;
}

type Push = { kind: "balance"; row: AccountBalance | null } | { kind: "entry"; row: LedgerEntry };

/** An entry is held once: a pushed one already in the list is not added again. */
function withEntry(list: LedgerEntry[], entry: LedgerEntry): LedgerEntry[] {
  if (list.some((e) => e.id === entry.id)) return list;
  return [entry, ...list].slice(0, LEDGER_PAGE_SIZE);
}

let channel: RealtimeChannel | null = null;
/** Bumped by every subscribe and clear: a subscription still being set up that is no longer current removes its channel. */
let generation = 0;
/** Pushes that arrive while a load runs: applied to its answer, which may predate them. */
const pending = new Set<Push[]>();

function closeChannel(): void {
  if (channel) void supabase.removeChannel(channel);
  channel = null;
}

export const useCreditsStore = create<CreditsState>()((set, get) => ({
  balance: null,
  recent: [],
  isLoading: false,
  lastError: null,
  async load() {
    try {
      // Asks the auth server, not the locally kept session.
      const { data } = await supabase.auth.getUser();
      const user = data.user;
      if (!user) {
        set({ balance: null, recent: [], isLoading: false });
        return;
      }
      set({ isLoading: true, lastError: null });
      const missed: Push[] = [];
      pending.add(missed);
      const [balance, ledger] = await Promise.all([
        supabase.from("account_balances").select("*").eq("user_id", user.id).maybeSingle<AccountBalance>(),
        supabase
          .from("ledger_entries")
          .select("*")
          .eq("user_id", user.id)
          .order("created_at", { ascending: false })
          .limit(LEDGER_PAGE_SIZE)
          .returns<LedgerEntry[]>(),
      ]).finally(() => pending.delete(missed));
      if (balance.error) {
        set({ isLoading: false, lastError: balance.error.message });
        return;
      }
      let row = balance.data;
      let recent = ledger.error ? [] : (ledger.data ?? []);
      for (const push of missed) {
        if (push.kind === "balance") row = push.row;
        else recent = withEntry(recent, push.row);
      }
      set({ balance: row, recent, isLoading: false });
    } catch (error) {
      set({ isLoading: false, lastError: errorMessage(error) });
    }
  },
  subscribe() {
    closeChannel();
    const mineGeneration = ++generation;
    let ended = false;
    let mine: RealtimeChannel | null = null;
    const apply = (push: Push) => {
      for (const missed of pending) missed.push(push);
      if (push.kind === "balance") set({ balance: push.row });
      else set({ recent: withEntry(get().recent, push.row) });
    };
    void (async () => {
      let userId: string | undefined;
      try {
        userId = (await supabase.auth.getUser()).data.user?.id;
      } catch {
        userId = undefined;
      }
      if (!userId || ended || mineGeneration !== generation) return;
      const filter = `user_id=eq.${userId}`;
      mine = supabase
        .channel(`credits:${userId}`)
        .on("postgres_changes", { event: "*", schema: "public", table: "account_balances", filter }, (payload) => {
          apply({ kind: "balance", row: payload.eventType === "DELETE" ? null : (payload.new as AccountBalance) });
        })
        .on("postgres_changes", { event: "INSERT", schema: "public", table: "ledger_entries", filter }, (payload) => {
          apply({ kind: "entry", row: payload.new as LedgerEntry });
        })
        .subscribe();
      if (ended || mineGeneration !== generation) void supabase.removeChannel(mine);
      else channel = mine;
    })();
    return () => {
      ended = true;
      if (mine && channel === mine) closeChannel();
    };
  },
  clear() {
    generation++;
    closeChannel();
    set({ balance: null, recent: [], isLoading: false, lastError: null });
  },
}));

joinUserStores("credits", () => useCreditsStore.getState().clear());
