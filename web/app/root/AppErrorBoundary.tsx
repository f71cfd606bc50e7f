import { Component, type ErrorInfo, type ReactNode } from "react";
import { AlertTriangle, RotateCcw } from "lucide-react";
import { Button } from "../../core/ui";
import { reportError } from "../../core/crash/reporting";

interface State {
  error: unknown;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error("Unknown error") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[AppErrorBoundary]", error, info);
    const stack = info.componentStack
      ?.split("\n")
      .filter((l) => l.trim() !== "")
      .slice(0, 8)
      .join("\n");
    reportError("renderer.error_boundary", error, stack ? { component_stack: stack } : {});
  }

  render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const text = error instanceof Error && error.message ? error.message : String(error);
    return (
      <div className="flex min-h-screen items-center justify-center bg-background p-6">
        <div className="w-full max-w-md rounded-2xl border border-border bg-card p-6 text-center">
          <div className="mx-auto mb-4 flex size-12 items-center justify-center rounded-full bg-destructive/15 text-destructive">
            <AlertTriangle className="size-6" aria-hidden />
          </div>
          <h1 className="text-lg font-semibold">Something broke</h1>
          <p className="mt-1 text-sm text-muted-foreground">Pendro hit an error and couldn't continue rendering this page.</p>
          <pre className="mt-4 max-h-32 overflow-auto rounded-lg bg-secondary p-3 text-left font-mono text-xs">{text}</pre>
          <div className="mt-5 flex justify-center gap-2">
            <Button variant="outline" onClick={() => this.setState({ error: null })}>
              Try again
            </Button>
            <Button onClick={() => window.location.reload()}>
              <RotateCcw aria-hidden />
              Reload app
            </Button>
          </div>
        </div>
      </div>
    );
  }
}
