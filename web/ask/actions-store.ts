// One run of proposed actions in this window: from the proposal through the
// user's review and Run to the results and their undo.
import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";
import { toast } from "../core/toast/store";
import type { ActionIntent, ActionsProposal } from "../shared/answer-stream/schemas";
import { undoIntegrationWrite } from "../shared/integrations/undo";
import { dispatchActions, draftSourceLabel, openDraftEmailIntent, type DispatchResult } from "./actions";

export type ActionsPhase = "proposing" | "review" | "dispatching" | "results";

interface ActionsState {
  phase: ActionsPhase;
  command: string;
  intents: ActionIntent[];
  results: DispatchResult[];
  undone: string[];
  undoing: string | null;
  /** What a drafted e-mail of this run names as its source in the compose dialog. */
  draftSource: string;
  /** Only the proposal's intents enter the run. */
  hydrate(command: string, proposal: ActionsProposal, draftSource?: string): "draft" | "review";
  confirm(): Promise<void>;
  undo(writeId: string): Promise<void>;
  reset(): void;
}

const INITIAL = {
  phase: "proposing" as ActionsPhase,
  draftSource: draftSourceLabel(undefined),
  command: "",
  intents: [] as ActionIntent[],
  results: [] as DispatchResult[],
  undone: [] as string[],
  undoing: null,
};

// Each run has its number: an answer that comes back for a run that was
// replaced or reset since changes nothing here (its toast still shows).
let run = 0;
// Each run has one idempotency key, made when its review opens and sent on
// every Run of it: a retry after a lost answer never does the work twice.
let runKey = "";

const plural = (n: number) => (n === 1 ? "" : "s");

export const useActionsStore = create<ActionsState>()((set, get) => ({
  ...INITIAL,
  hydrate(command, proposal, draftSource = INITIAL.draftSource) {
    run++;
    const intents = proposal.intents;
    if (intents.length > 0 && intents.every((i) => i.kind === "draft_email")) {
      set(INITIAL);
      openDraftEmailIntent(intents, draftSource);
      return "draft";
    }
    runKey = crypto.randomUUID();
    set({ ...INITIAL, draftSource, command: command.trim(), intents, phase: "review" });
    return "review";
  },
  async confirm() {
    const { phase, intents, draftSource } = get();
    if (phase !== "review" || intents.length === 0) return;
    const mine = run;
    const dispatchable = intents.filter((i) => i.kind !== "draft_email");
    openDraftEmailIntent(intents, draftSource);
    set({ phase: "dispatching" });
    try {
      const { results } = await dispatchActions(dispatchable, true, runKey);
      const applied = results.filter((r) => r.status === "applied").length;
      if (applied > 0) toast.success(`Done — ${applied} action${plural(applied)} ran`);
      if (mine === run) set({ phase: "results", results });
    } catch (error) {
      toast.error("Couldn't run those actions", error instanceof Error ? error.message : String(error));
      if (mine === run) set({ phase: "review" });
    }
  },
  async undo(writeId) {
    if (get().undoing !== null) return;
    const mine = run;
    set({ undoing: writeId });
    try {
      if (await undoIntegrationWrite(writeId)) {
        toast.success("Undone");
        if (mine === run) set((s) => ({ undone: [...s.undone, writeId] }));
      } else toast.error("Couldn't undo", "It may be past its undo window.");
    } catch (error) {
      toast.error("Couldn't undo", error instanceof Error ? error.message : String(error));
    } finally {
      if (mine === run) set({ undoing: null });
    }
  },
  reset() {
    run++;
    set(INITIAL);
  },
}));

// A run holds the user's intents and results: it never passes to the next user.
joinUserStores("actions", () => useActionsStore.getState().reset());
