import { create } from "zustand";

interface UpdateState {
  /** The version the last check found, or null. */
  version: string | null;
  /** The user closed the banner for this version. */
  dismissed: boolean;
  setAvailable(version: string): void;
  dismiss(): void;
  clear(): void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  version: null,
  dismissed: false,
  // A dismissal holds for the version it was made for, through later checks.
  setAvailable: (version) => set((s) => ({ version, dismissed: s.version === version ? s.dismissed : false })),
  dismiss: () => set({ dismissed: true }),
  clear: () => set({ version: null, dismissed: false }),
}));

export type UpdatePhase = "idle" | "downloading" | "installing";

interface UpdateProgressValues {
  active: boolean;
  version: string | null;
  /** Bytes so far. */
  downloaded: number;
  /** Bytes announced, or null when the download didn't say. */
  total: number | null;
  phase: UpdatePhase;
}

interface UpdateProgressState extends UpdateProgressValues {
  start(version: string): void;
  setTotal(bytes: number | null | undefined): void;
  addChunk(bytes: number | null | undefined): void;
  setInstalling(): void;
  reset(): void;
}

const idle: UpdateProgressValues = { active: false, version: null, downloaded: 0, total: null, phase: "idle" };

export const useUpdateProgressStore = create<UpdateProgressState>()((set) => ({
  ...idle,
  start: (version) => set({ active: true, version, downloaded: 0, total: null, phase: "downloading" }),
  setTotal: (bytes) => set({ total: typeof bytes === "number" && bytes > 0 ? bytes : null }),
  addChunk: (bytes) => set((s) => ({ downloaded: s.downloaded + (typeof bytes === "number" && Number.isFinite(bytes) ? bytes : 0) })),
  setInstalling: () => set({ phase: "installing" }),
  reset: () => set(idle),
}));
