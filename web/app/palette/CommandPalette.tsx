import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { ArrowRight, Search } from "lucide-react";
import { Dialog, DialogContent, DialogTitle, Input } from "../../core/ui";
import { cn } from "../../core/lib/cn";
import { shortcutLabel } from "../../core/lib/shortcut";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";
import { useDocumentsStore } from "../../documents";
import { useTasksStore } from "../../tasks";
import { useAskStore } from "../../ask";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";
import { buildPaletteItems, groupByCategory, type PaletteActions, type PaletteItem } from "./items";

// Read the stores when an entry runs, so the list needn't change with them.
const actions: PaletteActions = {
  openRecordLauncher: () => useRecordLauncherStore.getState().open(),
  sendAndOpen: (question) => useAskStore.getState().sendAndOpen(question),
};

function Kbd({ children }: { children: string }) {
  return <kbd className="rounded border border-border bg-pendro-surface-2 px-1.5 py-0.5 font-mono text-[10px] text-muted-foreground">{children}</kbd>;
}

export function CommandPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const navigate = useNavigate();
  const meetings = useMeetingsStore((s) => s.meetings);
  const documents = useDocumentsStore((s) => s.documents);
  const tasks = useTasksStore((s) => s.tasks);
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // Each opening starts afresh; reset while rendering so the old query never shows.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setQuery("");
      setIndex(0);
    }
  }

  useEffect(() => {
    if (!open) return;
    if (useMeetingsStore.getState().meetings.length === 0) void useMeetingsStore.getState().loadMeetings();
    if (useDocumentsStore.getState().documents.length === 0) void useDocumentsStore.getState().loadDocuments();
  }, [open]);

  const items = useMemo(() => buildPaletteItems(query, { meetings, documents, tasks }, actions), [query, meetings, documents, tasks]);
  const groups = useMemo(() => groupByCategory(items), [items]);

  useEffect(() => {
    list.current?.querySelector("[aria-selected=true]")?.scrollIntoView?.({ block: "nearest" });
  }, [index, items]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    if (item.href) void navigate(item.href);
    item.onRun?.();
    onOpenChange(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setIndex((i) => Math.min(items.length - 1, i + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setIndex((i) => Math.max(0, i - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(items[index]);
    }
  };

  const optionId = (i: number) => `command-palette-option-${i}`;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="max-w-xl gap-0 overflow-hidden p-0"
        aria-describedby={undefined}
        // No exit animation: a palette still fading out stays the top layer and
        // would swallow the Escape meant for the dialog an entry just opened.
        style={open ? undefined : { animation: "none" }}
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          input.current?.focus();
        }}
      >
        <DialogTitle className="sr-only">Command palette</DialogTitle>
        <div className="flex items-center gap-2 border-b border-border px-4 pr-12">
          <Search className="size-4 shrink-0 text-muted-foreground" aria-hidden />
          <Input
            ref={input}
            role="combobox"
            aria-expanded
            aria-controls="command-palette-list"
            aria-activedescendant={items[index] ? optionId(index) : undefined}
            aria-label="Command palette search"
            className="h-12 border-0 px-0 focus-visible:ring-0 focus-visible:ring-offset-0"
            placeholder="Search meetings, people, docs, tasks… or type to Ask Pendro"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setIndex(0);
            }}
            onKeyDown={onKeyDown}
          />
          <Kbd>esc</Kbd>
        </div>
        <div ref={list} id="command-palette-list" role="listbox" aria-label="Commands" className="max-h-[440px] overflow-y-auto p-2">
          {groups.map((group) => (
            <div key={group.category} role="group" aria-labelledby={`command-palette-group-${group.category}`} className="pb-1">
              <div
                id={`command-palette-group-${group.category}`}
                className="px-2 pb-1 pt-2 text-[11px] font-medium uppercase tracking-wide text-muted-foreground"
              >
                {group.category}
              </div>
              {group.entries.map(({ item, index: i }) => {
                const Icon = item.icon;
                const selected = i === index;
                return (
                  <div
                    key={item.id}
                    id={optionId(i)}
                    role="option"
                    aria-selected={selected}
                    data-palette-id={item.id}
                    className={cn(
                      "flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-sm",
                      selected ? "bg-pendro-surface-2 text-foreground" : "text-muted-foreground",
                    )}
                    onMouseMove={() => i !== index && setIndex(i)}
                    onClick={() => run(item)}
                  >
                    <Icon className="size-4 shrink-0" aria-hidden />
                    <div className="min-w-0 flex-1">
                      <div className="truncate">{item.title}</div>
                      {item.subtitle && <div className="truncate text-xs text-muted-foreground">{item.subtitle}</div>}
                    </div>
                    {selected && <ArrowRight className="size-4 shrink-0 text-muted-foreground" aria-hidden />}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
        <div className="flex items-center gap-3 border-t border-border px-4 py-2 text-[11px] text-muted-foreground">
          <span className="flex items-center gap-1">
            <Kbd>↑↓</Kbd> navigate
          </span>
          <span className="flex items-center gap-1">
            <Kbd>↵</Kbd> select
          </span>
          <span className="ml-auto">
            <Kbd>{shortcutLabel("K")}</Kbd>
          </span>
        </div>
      </DialogContent>
    </Dialog>
  );
}
