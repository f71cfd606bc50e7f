import { Download, LoaderCircle } from "lucide-react";
import { Progress } from "../ui";
import { downloadFigures } from "./format";
import { useUpdateProgressStore } from "./store";

/** The running installation's card, on every page of the window that started it. */
export function UpdateProgressToast() {
  const { active, version, downloaded, total, phase } = useUpdateProgressStore();
  if (!active) return null;
  const installing = phase === "installing";
  const { percent, text } = downloadFigures(downloaded, total);

  return (
    <div role="status" data-testid="update-progress" className="fixed right-4 bottom-4 z-[120] w-[320px] rounded-xl border bg-pendro-surface p-4 shadow-lg">
      <div className="flex items-center gap-2 text-sm font-medium">
        {installing ? (
          <>
            <LoaderCircle className="size-4 shrink-0 animate-spin text-pendro-spring" aria-hidden />
            Installing update…
          </>
        ) : (
          <>
            <Download className="size-4 shrink-0 text-pendro-spring" aria-hidden />
            {version ? `Downloading Pendro ${version}` : "Downloading Pendro"}
          </>
        )}
      </div>
      <div className="mt-3">
        {installing || percent === null ? (
          <div data-testid="update-progress-indeterminate" className="relative h-1.5 w-full overflow-hidden rounded-full bg-pendro-surface-2">
            <div className="absolute inset-y-0 left-0 w-1/3 animate-pulse rounded-full bg-pendro-spring" />
          </div>
        ) : (
          <Progress value={percent} className="h-1.5" aria-label="Download progress" />
        )}
      </div>
      <div className="mt-2 flex items-center justify-between gap-2 text-[11px] text-muted-foreground">
        <span>{installing ? "Pendro will restart in a moment." : "Pendro restarts when the download finishes."}</span>
        {!installing && (
          <span data-testid="update-progress-figures" className="shrink-0 whitespace-nowrap tabular-nums">
            {text}
          </span>
        )}
      </div>
    </div>
  );
}
