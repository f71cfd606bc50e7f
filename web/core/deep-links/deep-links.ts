import { useEffect } from "react";
import { useNavigate, type NavigateFunction } from "react-router";
import { supabase } from "../backend/client";
import { OAUTH_NEXT_KEY, RETURN_FROM_SIGN_IN, safeReturnPath } from "../auth/store";
import { deepLinksAtStart, onDeepLink } from "../native/desktop";
import { isDesktopRuntime } from "../native/ipc";
import { toast } from "../toast/store";
import { errorMessage } from "../lib/errors";

const exchangedAuthCodes = new Set<string>();

let launchLinksHandled = false;

const trimSlashes = (path: string) => path.replace(/^\/+/, "");

function takeOAuthNext(): string | null {
  try {
    const next = window.localStorage.getItem(OAUTH_NEXT_KEY);
    window.localStorage.removeItem(OAUTH_NEXT_KEY);
    return next;
  } catch {
    return null;
  }
}

async function hasSession(): Promise<boolean> {
  try {
    const { data } = await supabase.auth.getSession();
    return data.session !== null;
  } catch {
    return false;
  }
}

async function handleAuthReturn(url: URL, navigate: NavigateFunction): Promise<void> {
  // Any web page can open an auth link: a `next` it carries is never followed.
  // Only a sign-in this app started returns somewhere, to the path it stored,
  // and that return is marked as the sign-in's own.
  const stored = takeOAuthNext();
  const goOn = () => (stored === null ? navigate("/") : navigate(safeReturnPath(stored), { state: RETURN_FROM_SIGN_IN }));
  const failure = url.searchParams.get("error_description") ?? url.searchParams.get("error");
  if (failure) {
    console.warn("deep-link: auth callback returned an error", failure);
    toast.error("Sign-in didn't complete", failure);
    navigate("/sign-in");
    return;
  }
  const code = url.searchParams.get("code");
  if (code) {
    if (exchangedAuthCodes.has(code) || (await hasSession())) {
      goOn();
      return;
    }
    exchangedAuthCodes.add(code);
    let result: Awaited<ReturnType<typeof supabase.auth.exchangeCodeForSession>>;
    try {
      result = await supabase.auth.exchangeCodeForSession(code);
    } catch (error) {
      result = { data: { session: null, user: null }, error } as never;
    }
    if (result.error) {
      // Another window may have completed the same sign-in meanwhile.
      if (await hasSession()) {
        goOn();
        return;
      }
      console.error("deep-link: auth callback exchange failed", result.error);
      toast.error("Couldn't finish sign-in", errorMessage(result.error));
      navigate("/sign-in");
      return;
    }
    if (!result.data.session) {
      console.error("deep-link: auth callback returned no session");
      toast.error("Couldn't finish sign-in", "No session was returned — try again.");
      navigate("/sign-in");
      return;
    }
  }
  goOn();
}

/** Acts on one pendro:// link: navigates this window, or completes a browser sign-in. Never throws. */
export async function handleDeepLink(link: string, navigate: NavigateFunction): Promise<void> {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    // A link's query and path may carry a sign-in code or an invitation token: never logged.
    console.warn("deep-link: ignoring unparseable URL", link.replace(/[/?#].*$/s, ""));
    return;
  }
  if (url.protocol !== "pendro:") {
    console.warn("deep-link: ignoring non-pendro protocol", url.protocol);
    return;
  }
  let id: string;
  try {
    id = trimSlashes(decodeURIComponent(url.pathname));
  } catch {
    // Broken percent-encoding: as unreadable as a link that doesn't parse.
    console.warn("deep-link: ignoring unparseable URL", `${url.protocol}//${url.host}`);
    return;
  }
  const segment = encodeURIComponent(id);
  try {
    switch (url.host) {
      case "share":
        if (id) navigate(`/shared/${segment}`);
        return;
      case "invite":
        // A link from outside joins nothing by itself: unmarked, the page asks for the click.
        navigate(id ? `/invite/${segment}` : "/invite");
        return;
      case "poll":
        navigate(id ? `/polls/${segment}` : "/notifications");
        return;
      case "auth":
        await handleAuthReturn(url, navigate);
        return;
      default:
        console.warn("deep-link: unknown host", url.host);
        navigate("/");
    }
  } catch (error) {
    console.error("deep-link: handling failed", error);
  }
}

/** Feeds this window's router the links given at launch (once per window load) and those opened later. */
export function useDeepLinks(enabled: boolean): void {
  const navigate = useNavigate();
  useEffect(() => {
    if (!enabled || !isDesktopRuntime()) return;
    let undone = false;
    let unlisten: (() => void) | null = null;
    void (async () => {
      try {
        const links = await deepLinksAtStart();
        if (!undone && !launchLinksHandled && links.length > 0) {
          launchLinksHandled = true;
          for (const link of links) await handleDeepLink(link, navigate);
        }
        const stop = await onDeepLink((urls) => {
          for (const link of urls) void handleDeepLink(link, navigate);
        });
        if (undone) stop();
        else unlisten = stop;
      } catch (error) {
        console.error("deep-link: failed to register listener", error);
      }
    })();
    return () => {
      undone = true;
      unlisten?.();
    };
  }, [enabled, navigate]);
}
