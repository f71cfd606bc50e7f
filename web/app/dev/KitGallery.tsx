// Every kit component in its variants, for development and screenshots.
import type { ReactNode } from "react";
import { Inbox, Mic, Plus } from "lucide-react";
import {
  Avatar,
  AvatarFallback,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  EmptyState,
  Input,
  LogoMark,
  LogoWordmark,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Progress,
  ScrollArea,
  Separator,
  SettingToggleRow,
  StatCard,
  Switch,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from "../../core/ui";
import { toast } from "../../core/toast/store";
import { Toaster } from "../../core/toast/Toaster";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-xs font-semibold uppercase tracking-widest text-muted-foreground">{title}</h2>
      <div className="flex flex-wrap items-center gap-3">{children}</div>
    </section>
  );
}

const buttonVariants = ["default", "secondary", "outline", "ghost", "destructive"] as const;
const badgeVariants = ["default", "secondary", "accent", "outline", "success", "warning", "danger"] as const;

export default function KitGallery() {
  return (
    <div className="min-h-screen">
      <ScrollArea className="h-screen">
        <main className="mx-auto flex max-w-5xl flex-col gap-8 p-8" data-testid="kit-gallery">
          <header className="flex items-center gap-4">
            <LogoMark size={40} />
            <LogoWordmark height={28} />
            <span className="text-sm text-muted-foreground">UI kit</span>
          </header>

          <Section title="Buttons">
            {buttonVariants.map((v) => (
              <Button key={v} variant={v}>
                {v}
              </Button>
            ))}
            <Button size="sm">Small</Button>
            <Button size="lg">Large</Button>
            <Button size="icon" aria-label="Record">
              <Mic />
            </Button>
            <Button size="iconSm" variant="outline" aria-label="Add">
              <Plus />
            </Button>
            <Button disabled>Disabled</Button>
            <Button asChild variant="outline">
              <a href="#kit">As a link</a>
            </Button>
          </Section>

          <Section title="Badges">
            {badgeVariants.map((v) => (
              <Badge key={v} variant={v}>
                {v}
              </Badge>
            ))}
          </Section>

          <Section title="Cards">
            <Card className="w-72">
              <CardHeader>
                <CardTitle>Weekly sync</CardTitle>
                <CardDescription>Tuesday, 10:00</CardDescription>
              </CardHeader>
              <CardContent className="text-sm">Three action items, two decisions.</CardContent>
            </Card>
            <StatCard label="Meetings" value="12" hint="this week" />
            <StatCard label="Credit" value="$4.20" hint="remaining" accent />
          </Section>

          <Section title="Tabs">
            <Tabs defaultValue="summary" className="w-96">
              <TabsList>
                <TabsTrigger value="summary">Summary</TabsTrigger>
                <TabsTrigger value="transcript">Transcript</TabsTrigger>
                <TabsTrigger value="notes" disabled>
                  Notes
                </TabsTrigger>
              </TabsList>
              <TabsContent value="summary" className="text-sm text-muted-foreground">
                The summary tab.
              </TabsContent>
              <TabsContent value="transcript" className="text-sm text-muted-foreground">
                The transcript tab.
              </TabsContent>
            </Tabs>
          </Section>

          <Section title="Inputs and switches">
            <Input className="w-64" placeholder="Search meetings" />
            <Input className="w-48" placeholder="Disabled" disabled />
            <Switch defaultChecked aria-label="On" />
            <Switch aria-label="Off" />
            <Switch disabled aria-label="Disabled" />
            <div className="w-96">
              <SettingToggleRow label="Echo cancellation" description="Removes the other side's voice from your microphone." checked />
            </div>
          </Section>

          <Section title="Avatars, progress, separator">
            <Avatar>
              <AvatarFallback>AL</AvatarFallback>
            </Avatar>
            <Avatar className="size-12">
              <AvatarFallback>MK</AvatarFallback>
            </Avatar>
            <div className="flex w-64 flex-col gap-2">
              <Progress />
              <Progress value={50} />
              <Progress value={100} />
            </div>
            <div className="w-64">
              <Separator />
            </div>
          </Section>

          <Section title="Dialogs and popovers">
            <Dialog>
              <DialogTrigger asChild>
                <Button variant="outline">Open dialog</Button>
              </DialogTrigger>
              <DialogContent>
                <DialogHeader>
                  <DialogTitle>Rename meeting</DialogTitle>
                  <DialogDescription>The new name shows everywhere at once.</DialogDescription>
                </DialogHeader>
                <Input defaultValue="Weekly sync" />
              </DialogContent>
            </Dialog>
            <Dialog>
              <DialogTrigger asChild>
                <Button variant="outline">Open sheet</Button>
              </DialogTrigger>
              <DialogContent side="right">
                <DialogHeader>
                  <DialogTitle>Ask</DialogTitle>
                  <DialogDescription>A sheet at the right edge.</DialogDescription>
                </DialogHeader>
              </DialogContent>
            </Dialog>
            <Popover>
              <PopoverTrigger asChild>
                <Button variant="ghost">Open popover</Button>
              </PopoverTrigger>
              <PopoverContent className="p-4 text-sm">A popover.</PopoverContent>
            </Popover>
          </Section>

          <Section title="Empty states">
            <div className="w-80">
              <EmptyState icon={<Inbox className="size-5" />} title="No meetings yet" description="Record one to see it here." />
            </div>
            <div className="w-80">
              <EmptyState minimal title="Nothing shared with you" action={<Button size="sm">Refresh</Button>} />
            </div>
          </Section>

          <Section title="Toasts">
            <Button variant="secondary" onClick={() => toast.info("Saved to drafts")}>
              Info
            </Button>
            <Button variant="secondary" onClick={() => toast.success("Meeting saved", "Summary on its way.")}>
              Success
            </Button>
            <Button variant="secondary" onClick={() => toast.warning("Out of credit", "You're out of credits. Open Settings → Credits to top up.")}>
              Warning
            </Button>
            <Button variant="secondary" onClick={() => toast.error("Couldn't send feedback", "Network unreachable.")}>
              Error
            </Button>
          </Section>
          <p className="pendro-highlight-active rounded p-2 text-sm">A highlighted item (pendro-highlight-active).</p>
        </main>
      </ScrollArea>
      <Toaster />
    </div>
  );
}
