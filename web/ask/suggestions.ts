// The suggestion buttons of an empty conversation: the fixed asks, then one
// command per kind of thing the connected services can do.
import { listConnectedIntegrations } from "../shared/integrations/capabilities";
import { INTEGRATIONS } from "../shared/integrations/registry";
import { DEFAULT_ASK_SUGGESTIONS } from "./store";

const COMMANDS: [kinds: string[], text: (account: string, label: string) => string][] = [
  [["upsert_company", "log_activity"], (account, label) => `Add what we know about ${account} to ${label}`],
  [["send_message"], (_, label) => `Post a recap of my last meeting to ${label}`],
  [["schedule_meeting"], (account) => `Schedule a follow-up with ${account} next week`],
  [["send_for_signature"], (account) => `Send the latest proposal to ${account} for signature`],
  [["create_invoice"], (account, label) => `Draft an invoice for ${account} in ${label}`],
];

export function suggestedCommands({ connectedIds, recentAccountName }: { connectedIds: readonly string[]; recentAccountName?: string }): string[] {
  const account = recentAccountName?.trim() || "your latest account";
  const list: string[] = [...DEFAULT_ASK_SUGGESTIONS];
  const add = (text: string) => !list.includes(text) && list.push(text);
  for (const { id, label } of listConnectedIntegrations(connectedIds)) {
    const supports = INTEGRATIONS.find((i) => i.id === id)?.supports ?? [];
    for (const [kinds, text] of COMMANDS) if (kinds.some((k) => supports.includes(k))) add(text(account, label));
  }
  add(`Create a task to follow up with ${account} on Friday`);
  return list.slice(0, 6);
}
