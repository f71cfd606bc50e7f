// @vitest-environment node
import { describe, expect, test } from "vitest";
import { suggestedCommands } from "./suggestions";

const FIXED = ["What did I commit to this week?", "Summarize my last meeting", "What follow-ups am I still owing people?"];

describe("suggestedCommands", () => {
  test.each<[string, string[], string | undefined, string[]]>([
    [
      "HubSpot and Google Calendar",
      ["google", "hubspot"],
      "Acme",
      ["Add what we know about Acme to HubSpot", "Schedule a follow-up with Acme next week", "Create a task to follow up with Acme on Friday"],
    ],
    [
      "two calendars give one schedule command",
      ["google", "outlook"],
      "Acme",
      ["Schedule a follow-up with Acme next week", "Create a task to follow up with Acme on Friday"],
    ],
    [
      "HubSpot, Salesforce and Slack leave no room for the task",
      ["slack", "salesforce", "hubspot"],
      "Acme",
      ["Add what we know about Acme to HubSpot", "Add what we know about Acme to Salesforce", "Post a recap of my last meeting to Slack"],
    ],
    [
      "a blank account name",
      ["docusign"],
      "  ",
      ["Send the latest proposal to your latest account for signature", "Create a task to follow up with your latest account on Friday"],
    ],
    ["no account and only the own connector", ["pendro"], undefined, ["Create a task to follow up with your latest account on Friday"]],
    ["an account name trimmed", ["quickbooks"], " Acme ", ["Draft an invoice for Acme in QuickBooks", "Create a task to follow up with Acme on Friday"]],
  ])("%s", (_, connectedIds, recentAccountName, commands) => {
    expect(suggestedCommands({ connectedIds, ...(recentAccountName !== undefined ? { recentAccountName } : {}) })).toEqual([...FIXED, ...commands]);
  });
});
