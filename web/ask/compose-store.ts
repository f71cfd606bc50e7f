import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";

/** A drafted e-mail as the assistant or the review hands it over. */
export interface ComposeDraft {
  to: string | string[];
  cc?: string[];
  subject: string;
  body: string;
  source?: string;
  meetingId?: string;
}

interface ComposeState {
  open: boolean;
  /** The recipients joined with ", ". */
  to: string;
  /** The copied recipients, joined likewise. */
  cc: string;
  subject: string;
  body: string;
  source?: string;
  meetingId?: string;
  openDraft(draft: ComposeDraft): void;
  setOpen(open: boolean): void;
  clear(): void;
}

const EMPTY = { open: false, to: "", cc: "", subject: "", body: "", source: undefined, meetingId: undefined };

/** The one draft waiting in the compose dialog that the frame mounts. */
export const useComposeStore = create<ComposeState>()((set) => ({
  ...EMPTY,
  openDraft: (draft) =>
    set({
      open: true,
      to: Array.isArray(draft.to) ? draft.to.join(", ") : draft.to,
      cc: (draft.cc ?? []).join(", "),
      subject: draft.subject,
      body: draft.body,
      source: draft.source,
      meetingId: draft.meetingId,
    }),
  setOpen: (open) => set({ open }),
  clear: () => set(EMPTY),
}));

// A draft holds another user's recipients and text: it never passes to the next user.
joinUserStores("compose", () => useComposeStore.getState().clear());
