import { useId, useState, type ReactNode } from "react";
import { Switch } from "./Switch";
import { Badge } from "./Badge";

export interface SettingToggleRowProps {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  /** A setting that isn't in force yet: badged "Coming soon", its switch held disabled at the default. */
  comingSoon?: boolean;
}

/** The switch keeps its own state from the first render; nothing is reported or stored. */
export function SettingToggleRow({ label, description, checked, comingSoon = false }: SettingToggleRowProps) {
  const [on, setOn] = useState(checked);
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <label htmlFor={id} className="flex items-center gap-2 text-sm font-medium">
          {label}
          {comingSoon && <Badge variant="secondary">Coming soon</Badge>}
        </label>
        {description !== undefined && description !== null && <div className="mt-0.5 text-xs text-muted-foreground">{description}</div>}
      </div>
      <Switch id={id} checked={comingSoon ? checked : on} disabled={comingSoon} onCheckedChange={setOn} />
    </div>
  );
}
