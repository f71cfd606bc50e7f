// Which outside services the signed-in user has connected, as connector ids,
// and the user's automatic skill runs setting.
import { create } from "zustand";
import { supabase } from "../../core/backend/client";
import { useAuthStore } from "../../core/auth/store";
import { joinUserStores } from "../../core/auth/user-stores";
import { INTEGRATIONS, type IntegrationKind } from "./registry";

interface CapabilitiesState {
  loaded: boolean;
  loading: boolean;
  userId: string | null;
  connectedIds: string[];
  skillAutorun: Record<string, unknown>;
  /** Once per user unless forced; a call during a load returns at once (a forced one runs after it). Never rejects. */
  load(force?: boolean): Promise<void>;
  reset(): void;
}

const INITIAL = { loaded: false, loading: false, userId: null, connectedIds: [] as string[], skillAutorun: {} as Record<string, unknown> };

// Bumped by reset: a load that began before it writes nothing when it ends.
let generation = 0;
let forceAfter = false;

const column = (rows: unknown, key: string): string[] =>
  Array.isArray(rows) ? rows.map((r) => (r as Record<string, unknown>)[key]).filter((v): v is string => typeof v === "string" && v !== "") : [];

export const useCapabilitiesStore = create<CapabilitiesState>()((set, get) => ({
  ...INITIAL,
  async load(force = false) {
    if (get().loading) {
      if (force) forceAfter = true;
      return;
    }
    const userId = useAuthStore.getState().user?.id ?? null;
    if (get().loaded && !force && get().userId === userId) return;
    const mine = generation;
    set({ loading: true });
    try {
      const [connections, calendars, profile] = await Promise.all([
        supabase.from("integration_connections_public").select("connector_id"),
        supabase.from("external_calendar_connections_public").select("provider"),
        userId ? supabase.from("profiles").select("skill_autorun").eq("id", userId).maybeSingle() : Promise.resolve({ data: null, error: null }),
      ]);
      if (mine !== generation) return;
      const ids = [...column(connections.error ? [] : connections.data, "connector_id"), ...column(calendars.error ? [] : calendars.data, "provider")];
      const autorun = profile.error ? null : (profile.data as { skill_autorun?: unknown } | null)?.skill_autorun;
      set({
        connectedIds: [...new Set(ids)],
        skillAutorun: typeof autorun === "object" && autorun !== null && !Array.isArray(autorun) ? (autorun as Record<string, unknown>) : {},
        loaded: true,
        userId,
      });
    } catch (error) {
      if (mine !== generation) return;
      console.warn("capabilities load failed", error);
      set({ loaded: true, userId });
    } finally {
      if (mine === generation) {
        set({ loading: false });
        if (forceAfter) {
          forceAfter = false;
          void get().load(true);
        }
      }
    }
  },
  reset() {
    generation++;
    forceAfter = false;
    set(INITIAL);
  },
}));

export interface ConnectedIntegration {
  id: string;
  label: string;
  kind: IntegrationKind[];
}

/** The registry's entries among the ids, in registry order; never the system's own connector. */
export function listConnectedIntegrations(ids: readonly string[]): ConnectedIntegration[] {
  return INTEGRATIONS.filter((i) => i.transport !== "internal" && ids.includes(i.id)).map((i) => ({ id: i.id, label: i.label, kind: [...i.kind] }));
}

export const hasConnectedCrm = (ids: readonly string[]) => listConnectedIntegrations(ids).some((i) => i.kind.includes("crm"));

// The frame empties the store at sign-out, so no user sees another's connections.
joinUserStores("capabilities", () => useCapabilitiesStore.getState().reset());
