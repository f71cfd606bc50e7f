export function App() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 p-8">
      <img src="/pendro_horizontal.png" alt="Pendro" className="h-16 w-auto" />
      <p className="text-lg text-zinc-400">Pendro — AI meeting companion</p>
    </main>
  );
}
