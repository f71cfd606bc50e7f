// Connecting an outside account through the shell's loopback sign-in: the
// shell opens a listener, the backend builds the consent address and later
// exchanges the code; the page only carries the redirect address, the state
// and the code between them, and never sees a token. Nothing of a flow is
// stored, logged or reported: it lives inside the one call (the Outlook
// verifier too).
import { supabase } from "../../core/backend/client";
import { readWholeBodyError } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";
import { loadBinding } from "../../core/native/bridge";
import { CONNECTING_REQUIRES_DESKTOP, listenNative, startOAuthFlow } from "../../core/native/desktop";
import { isDesktopRuntime, type UnlistenFn } from "../../core/native/ipc";
import { syncEmailContacts } from "../mail/email";
import { useCapabilitiesStore } from "./capabilities";

export class OAuthCancelledError extends Error {
  constructor() {
    super("Sign-in was cancelled.");
    this.name = "OAuthCancelledError";
  }
}

export class OAuthTimeoutError extends Error {
  constructor() {
    super("Sign-in timed out. Try again.");
    this.name = "OAuthTimeoutError";
  }
}

export const CALLBACK_WAIT_MS = 300_000;

interface SignInProvider {
  id: string;
  /** Named in the start and complete failures. */
  name: string;
  /** Named in the failures the provider's own return reports. */
  issuer: string;
  start: string;
  exchange: string;
  /** Sends a PKCE challenge to the start and its verifier to the exchange. */
  pkce?: boolean;
  /** The mailbox whose contacts are imported after connecting. */
  contacts?: "google" | "outlook";
}

const PROVIDERS = {
  google: { id: "google", name: "Google", issuer: "Google", start: "oauth-google-start", exchange: "oauth-google-exchange", contacts: "google" },
  outlook: {
    id: "outlook",
    name: "Outlook",
    issuer: "Microsoft",
    start: "oauth-outlook-start",
    exchange: "oauth-outlook-exchange",
    pkce: true,
    contacts: "outlook",
  },
  hubspot: { id: "hubspot", name: "HubSpot", issuer: "HubSpot", start: "oauth-hubspot-start", exchange: "oauth-hubspot-exchange" },
  salesforce: { id: "salesforce", name: "Salesforce", issuer: "Salesforce", start: "oauth-salesforce-start", exchange: "oauth-salesforce-exchange" },
} satisfies Record<string, SignInProvider>;

export type OAuthExchangeResult = Record<string, unknown> & { external_email?: string | null; external_account_label?: string; scopes?: unknown };

/** Base64 with "-" for "+", "_" for "/" and no padding. */
export function base64UrlEncode(bytes: ArrayLike<number>): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]!);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export interface PkcePair {
  verifier: string;
  challenge: string;
}

/** A fresh verifier of 32 random bytes and its S256 challenge. */
export async function createPkcePair(): Promise<PkcePair> {
  const verifier = base64UrlEncode(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { verifier, challenge: base64UrlEncode(new Uint8Array(digest)) };
}

/** After a connect or a disconnect every screen's connection state must follow at once. */
export function reloadConnections(): Promise<void> {
  return useCapabilitiesStore.getState().load(true);
}

interface CallbackPayload {
  provider?: unknown;
  state?: unknown;
  error?: unknown;
  code?: unknown;
}

interface CallbackWait {
  /** Resolves once the listener is subscribed (or the wait already ended); rejects when it can't be. */
  registered: Promise<void>;
  done: Promise<CallbackPayload>;
  end(): void;
}

/** Waits for the shell's `oauth_callback` of exactly this provider and state; ends once, however it ends. */
function waitForCallback(provider: string, state: string): CallbackWait {
  let resolve!: (payload: CallbackPayload) => void;
  let reject!: (error: Error) => void;
  const done = new Promise<CallbackPayload>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  let ended = false;
  let stop: UnlistenFn | null = null;
  const end = () => {
    if (ended) return;
    ended = true;
    clearTimeout(timer);
    stop?.();
  };
  const timer = setTimeout(() => {
    end();
    reject(new OAuthTimeoutError());
  }, CALLBACK_WAIT_MS);
  const registered = listenNative<CallbackPayload>("oauth_callback", (event) => {
    const payload = event.payload;
    if (ended || !isRecord(payload) || payload.provider !== provider || payload.state !== state) return;
    end();
    resolve(payload);
  }).then(
    (unlisten) => {
      // A registration that completes after the wait ended is removed at once.
      if (ended) unlisten();
      else stop = unlisten;
    },
    (failure: unknown) => {
      end();
      throw failure instanceof Error ? failure : new Error(String(failure));
    },
  );
  return { registered, done, end };
}

const LOOPBACK = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** The consent address when it may be opened: https, or http on this machine. */
export function consentAddress(value: unknown): string | null {
  if (typeof value !== "string" || value === "") return null;
  try {
    const url = new URL(value);
    if (url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK.has(url.hostname))) return url.href;
  } catch {
    // Not an address at all.
  }
  return null;
}

async function signIn(provider: SignInProvider): Promise<OAuthExchangeResult> {
  if (!isDesktopRuntime()) throw new Error(CONNECTING_REQUIRES_DESKTOP);
  const flow = await startOAuthFlow(provider.id);
  const pkce = provider.pkce ? await createPkcePair() : null;
  const wait = waitForCallback(provider.id, flow.state);
  try {
    // A fast return must not be lost: the browser opens only once the listener is in place.
    await wait.registered;
    let consent: unknown;
    try {
      const body: Record<string, unknown> = { redirect_uri: flow.redirect_uri, state: flow.state };
      if (pkce) body.code_challenge = pkce.challenge;
      const { data, error } = await supabase.functions.invoke(provider.start, { body });
      if (error) throw error;
      consent = isRecord(data) ? data.consent_url : undefined;
    } catch (failure) {
      throw new Error(`Couldn't start ${provider.name} sign-in: ${failure instanceof Error ? failure.message : "unknown error"}`, { cause: failure });
    }
    if (typeof consent !== "string" || consent === "") throw new Error(`Couldn't start ${provider.name} sign-in: no consent URL returned`);
    const address = consentAddress(consent);
    if (!address) throw new Error(`Couldn't start ${provider.name} sign-in: the consent address is not https`);
    await (await loadBinding("opener")).openUrl(address);
  } catch (failure) {
    wait.end();
    throw failure;
  }

  const payload = await wait.done;
  if (typeof payload.error === "string" && payload.error !== "") {
    if (payload.error === "access_denied") throw new OAuthCancelledError();
    throw new Error(`${provider.issuer} returned an error: ${payload.error}`);
  }
  if (typeof payload.code !== "string" || payload.code === "") throw new Error(`${provider.issuer} sent no authorization code.`);

  let data: unknown;
  let error: unknown;
  try {
    const body: Record<string, unknown> = { code: payload.code, redirect_uri: flow.redirect_uri };
    if (pkce) body.code_verifier = pkce.verifier;
    ({ data, error } = await supabase.functions.invoke(provider.exchange, { body }));
  } catch (thrown) {
    error = thrown;
  }
  if (error || !isRecord(data)) {
    const { message } = await readWholeBodyError(error, "unknown error");
    throw new Error(`Couldn't complete ${provider.name} sign-in: ${message}`);
  }
  if (provider.contacts) syncEmailContacts(provider.contacts);
  await reloadConnections();
  return data as OAuthExchangeResult;
}

export const connectGoogle = () => signIn(PROVIDERS.google);
export const connectOutlook = () => signIn(PROVIDERS.outlook);
export const connectHubSpot = () => signIn(PROVIDERS.hubspot);
export const connectSalesforce = () => signIn(PROVIDERS.salesforce);
