import { useState } from "react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../core/ui";
import { ApiSection } from "./ApiSection";
import { CreditsSection } from "./CreditsSection";
import { DigestPrefsSection } from "./DigestPrefsSection";
import { IntegrationsSection } from "./IntegrationsSection";
import { PlanSection } from "./PlanSection";
import { PrivacyModeCard, PrivateByDefaultNotice } from "./PrivacyModeCard";
import { AudioCard, EmailSignatureCard, ProductTourCard, ProfileCard, SettingsCard, ToggleRows, YourContextCard, type ToggleRowDef } from "./ProfileCards";
import { AccountDataControls, DiagnosticsCard, MfaMethodsCard } from "./SecurityCards";
import { SearchIndexCard, SoftwareUpdatesCard } from "./UpdateCards";

const DIGEST_CONTACT = "digest@pendro.local";

const CHANNEL_ROWS: readonly ToggleRowDef[] = [
  { label: "Desktop notifications", description: "Native OS pop-ups when meetings start, summaries finish, or urgent tasks are due", on: true },
  { label: "Email digest", description: `One daily summary to ${DIGEST_CONTACT}`, on: false },
  { label: "Quiet hours", description: "Suppress non-urgent notifications from 8pm to 7am", on: true },
];

const NOTIFY_ROWS: readonly ToggleRowDef[] = [
  { label: "Meetings", description: "Starting soon, summary ready, new action items", on: true },
  { label: "Documents", description: "Fields need input, data points extracted, doc ready to send", on: true },
  { label: "Tasks", description: "Due soon, overdue, newly created from email / meeting", on: true },
  { label: "System & compliance", description: "Integration changes, vendor reviews, usage thresholds, sync events", on: true },
  { label: "Relationship enrichment", description: "When Pendro updates a contact's title, company, or role", on: false },
];

const ASSISTANT_ROWS: readonly ToggleRowDef[] = [
  { label: "Proactive nudges", description: "Assistant surfaces forgotten agenda items and inconsistencies mid-meeting", on: false },
  { label: "Auto-summarize on meeting end", description: "Generate summary + action items within 60s of ending", on: true },
  { label: "Auto-create calendar events from action items", description: "Skip the review step for high-confidence dated items", on: false },
];

// Shown as protections but not enforced yet: badged and held at their defaults.
const RETENTION_ROWS: readonly ToggleRowDef[] = [
  {
    label: "Auto-delete recordings after 90 days",
    description: "Transcripts, summaries, and tasks are kept; raw audio is deleted",
    on: false,
    comingSoon: true,
  },
  { label: "Require recording consent prompt", description: "Confirms participant consent before each recording", on: true, comingSoon: true },
];

const SUMMARY_STYLES = [
  ["Concise", "TL;DR + action items only"],
  ["Balanced", "Summary, decisions, actions"],
  ["Detailed", "Full narrative + quotes"],
] as const;

function SummaryStyleCard() {
  return (
    <SettingsCard title="Summary style" description="How post-meeting summaries read.">
      <div className="grid grid-cols-3 gap-3">
        {SUMMARY_STYLES.map(([name, line]) => (
          <button
            key={name}
            type="button"
            aria-pressed={name === "Balanced"}
            className={name === "Balanced" ? "rounded-lg border border-primary bg-primary/10 p-3 text-left" : "rounded-lg border border-border p-3 text-left"}
          >
            <div className="text-sm font-medium">{name}</div>
            <div className="text-xs text-muted-foreground">{line}</div>
          </button>
        ))}
      </div>
    </SettingsCard>
  );
}

const TABS = [
  ["profile", "Profile"],
  ["integrations", "Integrations"],
  ["notifications", "Notifications"],
  ["ai", "AI preferences"],
  ["privacy", "Privacy & security"],
  ["api", "API"],
  ["plan", "Plan"],
  ["credits", "Credits"],
] as const;

type Tab = (typeof TABS)[number][0];

function Panel({ tab }: { tab: Tab }) {
  switch (tab) {
    case "profile":
      return (
        <>
          <ProfileCard />
          <YourContextCard />
          <EmailSignatureCard />
          <AudioCard />
          <SoftwareUpdatesCard />
          <ProductTourCard />
        </>
      );
    case "integrations":
      return <IntegrationsSection />;
    case "notifications":
      return (
        <>
          <DigestPrefsSection />
          <SettingsCard title="Channels" description="Where Pendro can reach you. In-app is always on for unread counts in the bell.">
            <ToggleRows rows={CHANNEL_ROWS} />
          </SettingsCard>
          <SettingsCard
            title="What to notify me about"
            description="Toggle categories independently. Urgent items (meeting starting now, overdue high-priority task) always notify."
          >
            <ToggleRows rows={NOTIFY_ROWS} />
          </SettingsCard>
        </>
      );
    case "ai":
      return (
        <>
          <SettingsCard title="Live assistant" description="Behavior during active meetings.">
            <ToggleRows rows={ASSISTANT_ROWS} />
          </SettingsCard>
          <SummaryStyleCard />
          <SearchIndexCard />
        </>
      );
    case "privacy":
      return (
        <>
          <PrivateByDefaultNotice />
          <PrivacyModeCard />
          <SettingsCard title="Retention" description="Control how long Pendro keeps your recordings.">
            <ToggleRows rows={RETENTION_ROWS} />
          </SettingsCard>
          <MfaMethodsCard />
          <DiagnosticsCard />
          <AccountDataControls />
        </>
      );
    case "api":
      return <ApiSection />;
    case "plan":
      return <PlanSection />;
    case "credits":
      return <CreditsSection />;
  }
}

/** Opens on "Profile" every time; only the chosen tab's panel exists. */
export function SettingsPage() {
  const [tab, setTab] = useState<Tab>("profile");
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6" data-testid="settings-page">
      <Tabs value={tab} onValueChange={(value) => setTab(value as Tab)}>
        <TabsList className="h-auto flex-wrap">
          {TABS.map(([value, label]) => (
            <TabsTrigger key={value} value={value}>
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        <TabsContent value={tab} className="flex flex-col gap-4">
          <Panel key={tab} tab={tab} />
        </TabsContent>
      </Tabs>
    </div>
  );
}
