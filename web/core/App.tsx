import { LogoWordmark } from "./ui";

export function App() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 p-8">
      <LogoWordmark height={64} />
      <p className="text-lg text-muted-foreground">Pendro — AI meeting companion</p>
    </main>
  );
}
