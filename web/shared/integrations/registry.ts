// The connector registry: what the system can connect to and which intents each carries out.
import type { SubscriptionTier } from "../../core/auth/profile";
export type IntegrationKind = "crm" | "erp" | "tasks" | "calendar" | "messaging" | "esign";

export interface IntegrationDef {
  id: string;
  label: string;
  kind: IntegrationKind[];
  transport: "native" | "internal" | "federated";
  supports: string[];
  reads?: string[];
  minTier: SubscriptionTier;
  externalSystemOfRecord: boolean;
  contentPolicy: "stub" | "content";
}

const CRM = ["log_activity", "upsert_contact", "update_deal", "upsert_company", "create_deal"];

/** In registry order, which every list drawn from it keeps. */
export const INTEGRATIONS: readonly IntegrationDef[] = [
  {
    id: "hubspot",
    label: "HubSpot",
    kind: ["crm"],
    transport: "native",
    supports: CRM,
    reads: ["contact", "company", "deal", "note"],
    minTier: "pro",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
  {
    id: "salesforce",
    label: "Salesforce",
    kind: ["crm"],
    transport: "native",
    supports: CRM,
    reads: ["contact", "company", "deal"],
    minTier: "pro",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
  {
    id: "quickbooks",
    label: "QuickBooks",
    kind: ["erp"],
    transport: "native",
    supports: ["create_invoice", "upsert_customer"],
    reads: ["customer", "invoice", "payment", "vendor"],
    minTier: "business",
    externalSystemOfRecord: true,
    contentPolicy: "content",
  },
  {
    id: "pendro",
    label: "Pendro",
    kind: ["tasks", "calendar"],
    transport: "internal",
    supports: ["create_task", "create_calendar_event"],
    minTier: "free",
    externalSystemOfRecord: false,
    contentPolicy: "content",
  },
  {
    id: "google",
    label: "Google Calendar",
    kind: ["calendar"],
    transport: "native",
    supports: ["schedule_meeting"],
    minTier: "free",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
  {
    id: "outlook",
    label: "Outlook Calendar",
    kind: ["calendar"],
    transport: "native",
    supports: ["schedule_meeting"],
    minTier: "free",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
  {
    id: "slack",
    label: "Slack",
    kind: ["messaging"],
    transport: "native",
    supports: ["send_message"],
    minTier: "pro",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
  {
    id: "docusign",
    label: "DocuSign",
    kind: ["esign"],
    transport: "native",
    supports: ["send_for_signature"],
    minTier: "business",
    externalSystemOfRecord: true,
    contentPolicy: "stub",
  },
];
