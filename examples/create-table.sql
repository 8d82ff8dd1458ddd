-- The table the example session converts into (Visual FoxPro, so that
-- date-times keep their time of day and milliseconds).
create table [orders] (
  [id] integer,
  [customer] char(40),
  [city] char(30),
  [total] numeric(12,2),
  [ordered] date,
  [shipped] datetime,
  [paid] logical,
  [item1] char(30),
  [item2] char(30),
  [note] memo
);
