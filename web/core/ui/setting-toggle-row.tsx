import { useId, useState, type ReactNode } from "react";
import { Switch } from "./switch";

export interface SettingToggleRowProps {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
}

/** The switch keeps its own state from the first render; nothing is reported or stored. */
export function SettingToggleRow({ label, description, checked }: SettingToggleRowProps) {
  const [on, setOn] = useState(checked);
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        {description !== undefined && description !== null && (
          <div className="mt-0.5 text-xs text-muted-foreground">{description}</div>
        )}
      </div>
      <Switch id={id} checked={on} onCheckedChange={setOn} />
    </div>
  );
}
