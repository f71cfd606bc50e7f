import { cn } from "../lib/cn";

export function LogoMark({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <img
      src="/pendro_mark.png"
      alt="Pendro"
      width={size}
      height={size}
      draggable={false}
      className={cn("shrink-0 select-none mix-blend-lighten", className)}
      style={{ width: size, height: size }}
    />
  );
}

export function LogoWordmark({ height = 32, className }: { height?: number; className?: string }) {
  return (
    <img
      src="/pendro_horizontal.png"
      alt="Pendro"
      height={height}
      draggable={false}
      className={cn("select-none mix-blend-lighten", className)}
      style={{ height, width: "auto" }}
    />
  );
}
