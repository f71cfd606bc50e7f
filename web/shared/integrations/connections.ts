// What the user has connected, read back from the backend's two views, and the
// operations on a connection once it exists: disconnecting and the CRMs' first
// import. The views hold only the signed-in user's rows; no token reaches here.
import { supabase } from "../../core/backend/client";
import { invokeForRecord, invokeFunction, readWholeBodyError, responseOf } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";
import { reloadConnections } from "./integration-sign-in";

export interface ProviderConnection {
  connected: boolean;
  /** Google and Outlook: the account's address. */
  email: string | null;
  /** The CRMs: the account's name at the service. */
  label: string | null;
  scopes: string[];
  connected_at: string | null;
}

const NOT_CONNECTED: ProviderConnection = { connected: false, email: null, label: null, scopes: [], connected_at: null };

const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);
export const scopesOf = (value: unknown): string[] => (Array.isArray(value) ? value.filter((s): s is string => typeof s === "string") : []);

async function readConnection(view: string, key: string, id: string, nameColumn: "external_email" | "external_account_label"): Promise<ProviderConnection> {
  try {
    const { data: row, error } = await supabase.from(view).select(`${nameColumn}, scopes, connected_at`).eq(key, id).maybeSingle();
    const data: unknown = row;
    if (error || !isRecord(data)) return NOT_CONNECTED;
    return {
      connected: true,
      email: nameColumn === "external_email" ? textOrNull(data.external_email) : null,
      label: nameColumn === "external_account_label" ? textOrNull(data.external_account_label) : null,
      scopes: scopesOf(data.scopes),
      connected_at: textOrNull(data.connected_at),
    };
  } catch {
    return NOT_CONNECTED;
  }
}

const CALENDARS = "external_calendar_connections_public";
const CONNECTORS = "integration_connections_public";

export const getGoogleConnection = () => readConnection(CALENDARS, "provider", "google", "external_email");
export const getOutlookConnection = () => readConnection(CALENDARS, "provider", "outlook", "external_email");
export const getHubSpotConnection = () => readConnection(CONNECTORS, "connector_id", "hubspot", "external_account_label");
export const getSalesforceConnection = () => readConnection(CONNECTORS, "connector_id", "salesforce", "external_account_label");

async function disconnect(fn: string, name: string): Promise<void> {
  const { error } = await invokeFunction(fn, {});
  if (error) {
    let text = error instanceof Error && error.message !== "" ? error.message : "unknown error";
    const response = responseOf(error);
    if (response) {
      try {
        const body = await response.text();
        if (typeof body === "string" && body !== "") text = body;
      } catch {
        // The client's message stands.
      }
    }
    throw new Error(`Couldn't disconnect ${name}: ${text}`);
  }
  await reloadConnections();
}

export const disconnectGoogle = () => disconnect("oauth-google-disconnect", "Google");
export const disconnectOutlook = () => disconnect("oauth-outlook-disconnect", "Outlook");
export const disconnectHubSpot = () => disconnect("oauth-hubspot-disconnect", "HubSpot");

/** A failed function call as an error carrying the backend's own text, else "Unknown error". */
export async function toFunctionError(failure: unknown): Promise<Error> {
  return new Error((await readWholeBodyError(failure, "Unknown error")).message);
}

export interface IntegrationSyncResult {
  connector_id: string;
  skipped?: boolean;
  reason?: string;
  companies?: number;
  contacts?: number;
  deals?: number;
  facts?: number;
}

export interface IntegrationSyncResponse {
  results: IntegrationSyncResult[];
}

/** The CRM's first import (or, forced, a new one). */
export async function runIntegrationInitialSync(connectorId?: string, options: { force?: boolean } = {}): Promise<IntegrationSyncResponse> {
  const body: Record<string, unknown> = {};
  if (connectorId) body.connector_id = connectorId;
  if (options.force) body.force = true;
  const data = await invokeForRecord("integration-initial-sync", body, toFunctionError);
  return { results: Array.isArray(data.results) ? (data.results.filter(isRecord) as unknown as IntegrationSyncResult[]) : [] };
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function countSyncedFacts(answer: IntegrationSyncResponse): number {
  return answer.results.reduce((sum, r) => sum + count(r.facts), 0);
}

/** A count of an import's result, 0 when absent. */
export const syncCount = count;
