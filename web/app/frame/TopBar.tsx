import type { Ref } from "react";
import { Mic, Sparkles } from "lucide-react";
import { Button } from "../../core/ui";
import { GlobalSearch } from "../../brain";
import { NotificationBell, SyncStatusIndicator } from "../../tasks";
import { useAskStore } from "../../ask";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";

export function TopBar({ title, subtitle, headingRef }: { title: string; subtitle?: string; headingRef?: Ref<HTMLHeadingElement> }) {
  return (
    <header className="flex h-16 shrink-0 items-center gap-3 border-b border-border bg-background/70 px-6 backdrop-blur">
      <div className="min-w-24 flex-1">
        <h1
          ref={headingRef}
          tabIndex={-1}
          className="w-fit max-w-full truncate rounded-sm text-base font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          data-testid="page-title"
        >
          {title}
        </h1>
        {subtitle && (
          <p className="truncate text-xs text-muted-foreground" data-testid="page-subtitle">
            {subtitle}
          </p>
        )}
      </div>
      <GlobalSearch />
      <SyncStatusIndicator />
      <div data-tour="topbar-notifications">
        <NotificationBell />
      </div>
      <Button variant="ghost" size="sm" data-tour="topbar-ask" onClick={() => useAskStore.getState().openDrawer()}>
        <Sparkles aria-hidden />
        {/* Narrow (a small window, or zoomed in), the labels give their room to the page's title and stay its names. */}
        <span className="max-md:sr-only">Ask Pendro</span>
      </Button>
      <Button size="sm" data-tour="topbar-record" onClick={() => useRecordLauncherStore.getState().open()}>
        <Mic aria-hidden />
        <span className="max-md:sr-only">Record</span>
      </Button>
    </header>
  );
}
