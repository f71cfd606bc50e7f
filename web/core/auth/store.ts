import { create } from "zustand";
import type { Session, User } from "@supabase/supabase-js";
import { discardStoredSession, supabase } from "../backend/client";
import { loadBinding } from "../native/bridge";
import { isDesktopRuntime } from "../native/ipc";
import { loadForNewUser, resetForUserChange } from "./user-stores";
import { PROFILE_COLUMNS, toProfile, type AccountType, type Profile } from "./profile";
import { errorMessage } from "../lib/errors";
import { withTimeout } from "../lib/timeout";

export type AuthResult = { ok: true } | { ok: false; error: string };
export type SignUpResult = { ok: true; needsEmailConfirmation: boolean } | { ok: false; error: string };
export type OAuthProvider = "google" | "azure";
export type SignOutResult = { everywhere: true } | { everywhere: false; retry(): Promise<boolean> };

/** How long a sign-out waits for the backend before it signs out here alone. */
export const SIGN_OUT_WAIT_MS = 5_000;

/** Asks the backend to end every session of the token's user; true only on its confirmation. */
async function endEverySession(accessToken: string): Promise<boolean> {
  try {
    return (await supabase.auth.admin.signOut(accessToken, "global")).error === null;
  } catch {
    return false;
  }
}

export const OAUTH_NEXT_KEY = "pendro.oauth_next";
/**
 * The history state of a page the app's own sign-in returned to (the sign-in
 * form, or a browser sign-in's stored return path). Only such a visit may act
 * at once: a link from outside carries no history state.
 */
export const RETURN_FROM_SIGN_IN = { via: "sign-in" } as const;

/** Whether a location's history state is the sign-in's own return. */
export function returnedFromSignIn(state: unknown): boolean {
  return typeof state === "object" && state !== null && (state as { via?: unknown }).via === RETURN_FROM_SIGN_IN.via;
}
export const AUTH_CALLBACK_URL = "pendro://auth/callback";
/** The calendar's stored view and shown sources; signing out clears both. */
export const CALENDAR_VIEW_KEY = "pendro.calendar.view";
export const CALENDAR_SOURCES_KEY = "pendro.calendar.sources";
export const CALENDAR_STORAGE_KEYS = [CALENDAR_VIEW_KEY, CALENDAR_SOURCES_KEY];
export const SIGN_IN_START_FAILED = "Couldn't start sign-in. Please try again.";
export const BROWSER_OPEN_FAILED = "Couldn't open your browser for sign-in.";
export const SESSION_ENDED = "Your session has ended. Please sign in again.";

interface AuthState {
  isInitialized: boolean;
  user: User | null;
  session: Session | null;
  profile: Profile | null;
  lastError: string | null;
  /** The stored session was refused by the backend at start-up; the sign-in page says so. */
  sessionEnded: boolean;
  init(): Promise<void>;
  refreshProfile(): Promise<void>;
  setAccountType(accountType: AccountType): Promise<void>;
  completeOnboarding(): Promise<void>;
  signUp(input: { email: string; password: string; fullName?: string }): Promise<SignUpResult>;
  signIn(input: { email: string; password: string }): Promise<AuthResult>;
  signInWithOAuth(provider: OAuthProvider, next?: string): Promise<AuthResult>;
  /** Signs this device out in every case; says whether the backend confirmed that every other session ended too. */
  signOut(): Promise<SignOutResult>;
  resetPassword(email: string): Promise<AuthResult>;
  resendVerification(email: string): Promise<AuthResult>;
}

let unsubscribe: (() => void) | null = null;

/**
 * A return path we may navigate to: ours, not another origin's. Browsers read
 * "//host" and "/\\host" as another host, and drop tabs and newlines from
 * addresses, so a path with a control character could become either.
 */
export function safeReturnPath(path: string | null | undefined): string {
  // eslint-disable-next-line no-control-regex -- control characters are what it refuses
  return typeof path === "string" && /^\/(?![/\\])/.test(path) && !/[\u0000-\u001f\u007f-\u009f]/.test(path) ? path : "/";
}

function storage(action: (s: Storage) => void): void {
  try {
    action(window.localStorage);
  } catch {
    // Storage may be unavailable; none of these keys is essential.
  }
}

/**
 * Whether the backend refuses a stored session outright (its user is gone, or
 * the token is no longer accepted), as opposed to being unreachable.
 */
function refusesSession(error: { status?: number; code?: string; message?: string } | null): boolean {
  if (!error) return false;
  return error.status === 401 || error.status === 403 || error.code === "user_not_found" || /user not found/i.test(error.message ?? "");
}

function forgetCalendarView(): void {
  storage((s) => CALENDAR_STORAGE_KEYS.forEach((key) => s.removeItem(key)));
}

/**
 * Where an e-mail link (confirmation, reset) returns to. Inside the shell the
 * link must come back into the app, whose local storage holds the sign-in
 * verifier; the page's own origin there is not reachable from a browser.
 */
function emailReturnAddress(next: string): string {
  if (isDesktopRuntime()) {
    // The link's own `next` is not trusted on its way back (anyone can write
    // one): the return path is the one stored here, as for a browser sign-in.
    storage((s) => s.setItem(OAUTH_NEXT_KEY, next));
    return `${AUTH_CALLBACK_URL}?next=${next}`;
  }
  return window.location.origin + (next === "/" ? "/sign-in" : next);
}

export const useAuthStore = create<AuthState>()((set, get) => {
  const fail = (error: string): { ok: false; error: string } => {
    set({ lastError: error });
    return { ok: false, error };
  };

  function onSessionChange(session: Session | null): void {
    const previous = get().user?.id ?? null;
    const user = session?.user ?? null;
    const next = user?.id ?? null;
    set(user ? { session, user, sessionEnded: false } : { session, user });
    const changed = next !== previous;
    if (changed) resetForUserChange();
    if (user) {
      // Queried after the client's own handling of the event is done.
      setTimeout(() => {
        void get().refreshProfile();
        if (changed) loadForNewUser(user.id);
      }, 0);
    } else {
      set({ profile: null });
      forgetCalendarView();
    }
  }

  return {
    isInitialized: false,
    user: null,
    session: null,
    profile: null,
    lastError: null,
    sessionEnded: false,

    async init() {
      if (unsubscribe) return;
      // Taken before the first await, so a second call in the same window does nothing.
      unsubscribe = () => undefined;
      let found: Session | null = null;
      try {
        const { data, error } = await supabase.auth.getSession();
        if (error) set({ lastError: error.message, isInitialized: true });
        else {
          found = data.session;
          // Asked before any page sees the user: a session for a user the
          // backend no longer knows would otherwise meet the gates as if signed in.
          // Unreachable is not refused: offline, the session stays.
          if (found && refusesSession((await supabase.auth.getUser().catch(() => null))?.error ?? null)) {
            await discardStoredSession().catch((error: unknown) => console.error("start-up: the refused session stays stored", error));
            found = null;
            set({ sessionEnded: true });
          }
          set({ session: found, user: found?.user ?? null, isInitialized: true });
        }
      } catch (error) {
        set({ lastError: errorMessage(error), isInitialized: true });
      }
      // The user is set at once, so that a navigation right after a sign-in sees it.
      const { data } = supabase.auth.onAuthStateChange((_event, session) => onSessionChange(session));
      unsubscribe = () => data.subscription.unsubscribe();
      if (found?.user) await get().refreshProfile();
    },

    async refreshProfile() {
      const user = get().user;
      if (!user) {
        set({ profile: null });
        return;
      }
      const { data, error } = await supabase.from("profiles").select(PROFILE_COLUMNS).eq("id", user.id).maybeSingle();
      // A profile read for a user who has since signed out is dropped.
      if (get().user?.id !== user.id) return;
      if (error) {
        // A failed re-read keeps this user's last good profile: it runs on every session event.
        set((s) => ({ profile: s.profile?.id === user.id ? s.profile : null, lastError: error.message }));
        return;
      }
      if (!data) {
        set({ profile: null, lastError: null });
        return;
      }
      set({ profile: toProfile(data as Record<string, unknown>), lastError: null });
    },

    async setAccountType(accountType) {
      const user = get().user;
      if (!user) return;
      const { error } = await supabase.from("profiles").update({ account_type: accountType }).eq("id", user.id);
      if (error) {
        set({ lastError: error.message });
        return;
      }
      await get().refreshProfile();
    },

    async completeOnboarding() {
      const { user, profile } = get();
      if (!user || profile?.onboardingCompletedAt) return;
      const { error } = await supabase.from("profiles").update({ onboarding_completed_at: new Date().toISOString() }).eq("id", user.id);
      if (error) {
        set({ lastError: error.message });
        return;
      }
      await get().refreshProfile();
    },

    async signUp({ email, password, fullName }) {
      set({ lastError: null });
      try {
        const { data, error } = await supabase.auth.signUp({
          email,
          password,
          options: { emailRedirectTo: emailReturnAddress("/"), ...(fullName ? { data: { full_name: fullName } } : {}) },
        });
        if (error) return fail(error.message);
        return { ok: true, needsEmailConfirmation: !data.session };
      } catch (error) {
        return fail(errorMessage(error));
      }
    },

    async signIn({ email, password }) {
      set({ lastError: null });
      try {
        const { error } = await supabase.auth.signInWithPassword({ email, password });
        return error ? fail(error.message) : { ok: true };
      } catch (error) {
        return fail(errorMessage(error));
      }
    },

    async signInWithOAuth(provider, next) {
      set({ lastError: null });
      const returnPath = safeReturnPath(next);
      const scopes = provider === "azure" ? { scopes: "openid email profile" } : {};
      try {
        if (isDesktopRuntime()) {
          storage((s) => s.setItem(OAUTH_NEXT_KEY, returnPath));
          const { data, error } = await supabase.auth.signInWithOAuth({
            provider,
            options: { redirectTo: AUTH_CALLBACK_URL, skipBrowserRedirect: true, ...scopes },
          });
          if (error) return fail(error.message);
          if (!data?.url) return fail(SIGN_IN_START_FAILED);
          try {
            await (await loadBinding("opener")).openUrl(data.url);
          } catch (error) {
            set({ lastError: BROWSER_OPEN_FAILED });
            return { ok: false, error: error instanceof Error ? error.message : BROWSER_OPEN_FAILED };
          }
          return { ok: true };
        }
        const { error } = await supabase.auth.signInWithOAuth({ provider, options: { redirectTo: window.location.origin + returnPath, ...scopes } });
        return error ? fail(error.message) : { ok: true };
      } catch (error) {
        return fail(errorMessage(error));
      }
    },

    async signOut() {
      let token: string | null = null;
      const confirmed = await withTimeout(
        (async () => {
          token = (await supabase.auth.getSession()).data.session?.access_token ?? get().session?.access_token ?? null;
          return token !== null && (await endEverySession(token));
        })(),
        SIGN_OUT_WAIT_MS,
        "sign-out",
      ).catch(() => false);
      // Signed out here whatever the backend answered: a session left stored
      // would come back at the next refresh, window focus or reload.
      await discardStoredSession().catch((error: unknown) => console.error("sign-out: the stored session stays", error));
      forgetCalendarView();
      set({ user: null, session: null, profile: null, lastError: null });
      if (confirmed) return { everywhere: true };
      const kept = token;
      // The token of the ended session still names it to the backend, so other devices can be signed out later.
      return {
        everywhere: false,
        retry: () => (kept ? withTimeout(endEverySession(kept), SIGN_OUT_WAIT_MS, "sign-out").catch(() => false) : Promise.resolve(false)),
      };
    },

    async resetPassword(email) {
      set({ lastError: null });
      try {
        const { error } = await supabase.auth.resetPasswordForEmail(email, { redirectTo: emailReturnAddress("/reset-password") });
        return error ? fail(error.message) : { ok: true };
      } catch (error) {
        return fail(errorMessage(error));
      }
    },

    async resendVerification(email) {
      set({ lastError: null });
      try {
        const { error } = await supabase.auth.resend({ type: "signup", email });
        return error ? fail(error.message) : { ok: true };
      } catch (error) {
        return fail(errorMessage(error));
      }
    },
  };
});
