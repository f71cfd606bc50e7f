import { useEffect, type ComponentType } from "react";
import {
  ArrowUpRight,
  Boxes,
  ClipboardList,
  Database,
  FileText,
  GraduationCap,
  Handshake,
  ListTodo,
  Lock,
  Mail,
  Sparkles,
  Swords,
  Target,
  TriangleAlert,
  type LucideProps,
} from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Switch, Tabs, TabsContent, TabsList, TabsTrigger } from "../core/ui";
import { cn } from "../core/lib/cn";
import { useAuthStore } from "../core/auth/store";
import { tierAtLeast } from "../core/auth/profile";
import { useFeedbackPanelStore } from "../core/feedback/FeedbackWidget";
import { hasConnectedCrm, listConnectedIntegrations, useCapabilitiesStore } from "../shared/integrations/capabilities";
import { listSkills, planCard, skillsForTier } from "../shared/plans/plans";
import { IntegrationsSection } from "./IntegrationsSection";

export const SKILL_ICONS: Record<string, ComponentType<LucideProps>> = {
  Mail,
  FileText,
  ListTodo,
  Target,
  TriangleAlert,
  Database,
  Swords,
  ClipboardList,
  Handshake,
  GraduationCap,
};

const useTier = () => useAuthStore((s) => s.profile?.subscriptionTier ?? "free");

export function TabCount({ n, muted = false }: { n: number | null; muted?: boolean }) {
  if (n === null) return null;
  return (
    <span
      data-testid="tab-count"
      className={cn("ml-1 rounded-full px-1.5 text-xs tabular-nums", muted ? "bg-secondary text-muted-foreground" : "bg-primary/15 text-primary")}
    >
      {n}
    </span>
  );
}

export function SkillsPanel() {
  const tier = useTier();
  const loaded = useCapabilitiesStore((s) => s.loaded);
  const crm = useCapabilitiesStore((s) => hasConnectedCrm(s.connectedIds));
  useEffect(() => {
    void useCapabilitiesStore.getState().load();
  }, []);
  return (
    <Card>
      <CardHeader>
        <CardTitle>Skills</CardTitle>
        <CardDescription>
          AI actions that run over a finished meeting — follow-up drafts, recaps, CRM updates, deal analysis. Here's a preview of what's coming.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <p className="rounded-lg bg-secondary p-3 text-xs">
          <strong>Coming soon.</strong> Skills aren't switched on yet — you'll be able to run these on your meetings shortly.
        </p>
        {listSkills().map((skill) => {
          const Icon = SKILL_ICONS[skill.icon] ?? Sparkles;
          const locked = !tierAtLeast(tier, skill.minTier);
          return (
            <div key={skill.id} className="flex items-start gap-3 rounded-lg border border-border p-3" data-skill={skill.id}>
              <Icon className="mt-0.5 size-4 text-muted-foreground" aria-hidden />
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap items-center gap-2">
                  <span className="text-sm font-medium">{skill.label}</span>
                  {locked && (
                    <Badge variant="outline" data-testid="lock-badge">
                      <Lock className="size-3" aria-hidden />
                      {planCard(skill.minTier)?.name ?? skill.minTier}
                    </Badge>
                  )}
                  <Badge variant="outline">{skill.output === "note" ? "Insight" : "Action"}</Badge>
                </div>
                <p className="text-xs text-muted-foreground">{skill.description}</p>
              </div>
              {skill.needsCrm &&
                !locked &&
                loaded &&
                (crm ? (
                  <label
                    className="flex items-center gap-2 text-xs"
                    title="On automatically while a CRM is connected — suggestions appear in your meeting summary."
                  >
                    <Switch checked disabled aria-label={`${skill.label} runs automatically`} />
                    Auto
                  </label>
                ) : (
                  <span className="text-xs text-muted-foreground">Connect a CRM</span>
                ))}
            </div>
          );
        })}
      </CardContent>
    </Card>
  );
}

export function AppsPanel() {
  return (
    <div className="flex flex-col gap-4">
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Boxes className="size-4" aria-hidden />
            Bring your own apps
          </CardTitle>
          <CardDescription>
            Connect your company's own systems — like your CRM — so Pendro can pull context from them during a meeting and write records back when it ends, the
            same way it does with the built-in integrations. Each app is private to your workspace.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          <div className="flex items-start gap-3 rounded-lg border border-border p-3">
            <Database className="mt-0.5 size-4 text-muted-foreground" aria-hidden />
            <div className="flex-1">
              <div className="text-sm font-medium">Your CRM / internal system</div>
              <p className="text-xs text-muted-foreground">
                e.g. your company's own custom CRM: the app reads account context during meetings and writes records back afterwards, scoped to your workspace.
              </p>
            </div>
            <Badge variant="outline">Coming soon</Badge>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <Button type="button" size="sm" onClick={() => useFeedbackPanelStore.getState().setOpen(true)}>
              Request early access
              <ArrowUpRight aria-hidden />
            </Button>
            <span className="text-xs text-muted-foreground">We'll set up a connector for your system.</span>
          </div>
        </CardContent>
      </Card>
      <Card className="bg-secondary/40">
        <CardContent className="p-5 text-xs">
          <strong>How Apps differ from Integrations:</strong> Integrations are services Pendro already supports out of the box (HubSpot, Gmail, Slack). Apps are{" "}
          <em>your</em> systems — configured per workspace, isolated from everyone else's.
        </CardContent>
      </Card>
    </div>
  );
}

export function ExtendTabs({ integrations }: { integrations: React.ReactNode }) {
  const tier = useTier();
  const loaded = useCapabilitiesStore((s) => s.loaded);
  const connected = useCapabilitiesStore((s) => listConnectedIntegrations(s.connectedIds).length);
  useEffect(() => {
    void useCapabilitiesStore.getState().load();
  }, []);
  return (
    <Tabs defaultValue="skills">
      <TabsList>
        <TabsTrigger value="skills">
          Skills <TabCount n={skillsForTier(tier).length} />
        </TabsTrigger>
        <TabsTrigger value="apps">
          Apps <TabCount n={0} muted />
        </TabsTrigger>
        <TabsTrigger value="integrations">
          Integrations <TabCount n={loaded ? connected : null} />
        </TabsTrigger>
      </TabsList>
      <TabsContent value="skills">
        <SkillsPanel />
      </TabsContent>
      <TabsContent value="apps">
        <AppsPanel />
      </TabsContent>
      <TabsContent value="integrations">{integrations}</TabsContent>
    </Tabs>
  );
}

export function AppsSkillsPage() {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6" data-testid="apps-skills-page">
      <p className="text-sm text-muted-foreground">
        Everything that extends what Pendro can do — AI skills that run on your meetings, your own apps, and the services you connect.
      </p>
      <ExtendTabs integrations={<IntegrationsSection />} />
    </div>
  );
}
