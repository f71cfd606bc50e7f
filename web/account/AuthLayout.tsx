import { useEffect, useState, type ReactNode } from "react";
import { ShieldCheck } from "lucide-react";
import { Card, CardContent, LogoMark } from "../core/ui";
import { Toaster } from "../core/toast/Toaster";
import { appVersion } from "../core/native/desktop";
import { cn } from "../core/lib/cn";

export interface AuthLayoutProps {
  title: string;
  description?: string;
  children: ReactNode;
  footer?: ReactNode;
}

/** The frame of the public account pages; they stand outside the application frame, so it draws the toasts too. */
export function AuthLayout({ title, description, children, footer }: AuthLayoutProps) {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center bg-background px-4 py-10">
      <div className="flex w-full max-w-sm flex-col items-center gap-6">
        <LogoMark size={44} />
        <div className="flex flex-col items-center gap-1.5 text-center">
          <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
          {description !== undefined && <p className="text-sm text-muted-foreground">{description}</p>}
        </div>
        <Card className="w-full">
          <CardContent className="flex flex-col gap-4 p-6">{children}</CardContent>
        </Card>
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <ShieldCheck className="size-3.5" aria-hidden />
          Encrypted at rest
        </p>
        {footer !== undefined && <div className="text-center text-sm text-muted-foreground">{footer}</div>}
      </div>
      <AppVersionBadge />
      <Toaster />
    </main>
  );
}

/** "v" and the application's version in the page's corner; nothing until it is known. */
export function AppVersionBadge() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let shown = true;
    appVersion().then(
      (value) => shown && setVersion(value),
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);
  if (!version) return null;
  return (
    <span className="pointer-events-none fixed right-3 bottom-2 font-mono text-[10px] text-muted-foreground/50 select-none" data-testid="app-version">
      v{version}
    </span>
  );
}

export function MicrosoftLogo({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 21 21" className={cn("shrink-0", className)} aria-hidden focusable="false">
      <rect x="1" y="1" width="9" height="9" fill="#f25022" />
      <rect x="11" y="1" width="9" height="9" fill="#7fba00" />
      <rect x="1" y="11" width="9" height="9" fill="#00a4ef" />
      <rect x="11" y="11" width="9" height="9" fill="#ffb900" />
    </svg>
  );
}
