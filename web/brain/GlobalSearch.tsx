import { Search } from "lucide-react";

export function GlobalSearch() {
  return (
    <div data-tour="topbar-search" className="relative hidden w-44 md:block xl:w-64">
      <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
      <input
        disabled
        aria-label="Search"
        placeholder="Search is not built yet"
        className="h-9 w-full rounded-lg border border-input bg-secondary/50 pl-9 pr-3 text-sm text-muted-foreground placeholder:text-muted-foreground"
      />
    </div>
  );
}
